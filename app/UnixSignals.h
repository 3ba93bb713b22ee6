// Carries SIGTERM and SIGINT from the signal handler to the main thread, where they
// become an ordinary close request.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace brivelo {

class UnixSignals : public QObject {
  Q_OBJECT

 public:
  // `onSignal` runs on the main thread, once per signal received.
  explicit UnixSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  ~UnixSignals() override;

 private:
  std::function<void()> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace brivelo
