// Carries SIGTERM and SIGINT from the signal handler to the main thread, where they
// become an ordinary close request; and SIGHUP, where one is wanted, as a reload request.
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
  // it opens a database. `alsoReload` holds SIGHUP too, for a program that will handle it.
  static void HoldUntilHandled(bool alsoReload = false);
  // Handles SIGHUP from now on: `onReload` runs on the main thread, once per signal.
  // Releases a SIGHUP that HoldUntilHandled(true) kept back.
  void setReloadHandler(std::function<void()> onReload);
  // Lets the held signals through with whatever handling they have now: before a start-up
  // error box, so that a signal still ends the program that waits for a click.
  static void ReleaseHeld();
  ~UnixSignals() override;

 private:
  std::function<void()> onSignal_;
  std::function<void()> onReload_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace brivelo
