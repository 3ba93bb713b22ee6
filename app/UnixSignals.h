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
  // `onSignal` runs on the main thread, once per signal received. Releases the signals
  // that HoldUntilHandled kept back, so one sent during start-up arrives now.
  explicit UnixSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  // Keeps SIGTERM and SIGINT pending, in this thread and every thread it starts, until
  // the handler is in place. Called first thing: a signal during start-up (a session
  // ending while the program autostarts) then closes the program the ordinary way
  // instead of killing it, or landing in the handler the database engine installs when
  // it opens a database.
  static void HoldUntilHandled();
  // Lets the held signals through with whatever handling they have now: before a start-up
  // error box, so that a signal still ends the program that waits for a click.
  static void ReleaseHeld();
  ~UnixSignals() override;

 private:
  std::function<void()> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace brivelo
