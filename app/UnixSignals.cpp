/*
 * Turns SIGTERM, SIGINT and SIGHUP into callbacks on the thread that owns the notifier. The
 * handler writes the signal number as one byte into one end of a socket pair. A QSocketNotifier on
 * the other end reads the bytes and calls onSignal_ or onReload_ once per byte. The pair lives at
 * file scope and is shared by every instance. HoldUntilHandled blocks the signals early, and the
 * constructor and setReloadHandler unblock them only after installing the handler.
 */
#include "UnixSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brivelo {

namespace {

int signalPipe[2] = {-1, -1};

// The write end is non-blocking, so when the buffer is full the byte is dropped rather than
// stalling the handler; a failed write is ignored.
void onUnixSignal(int number) {
  const char byte = char(number);
  // Only async-signal-safe work here: one byte into the pipe.
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &byte, 1);
}

sigset_t closingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

sigset_t reloadSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  return set;
}

void installHandler(int number) {
  struct sigaction action = {};
  action.sa_handler = onUnixSignal;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART, system calls interrupted by the signal resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(number, &action, nullptr);
}

}  // namespace

UnixSignals::UnixSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  // If this fails, no handler is installed and the closing signals stay held.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  ::fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
  notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char buffer[16];
    const ssize_t n = ::read(signalPipe[1], buffer, sizeof buffer);
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == char(SIGHUP)) {
        if (onReload_) onReload_();
      } else if (onSignal_) {
        onSignal_();
      }
    }
  });
  installHandler(SIGTERM);
  installHandler(SIGINT);
  // Unblocked only after both handlers are installed, so a signal held since start-up reaches
  // onUnixSignal.
  ReleaseHeld();
}

void UnixSignals::setReloadHandler(std::function<void()> onReload) {
  onReload_ = std::move(onReload);
  installHandler(SIGHUP);
  const sigset_t held = reloadSignal();
  ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

void UnixSignals::HoldUntilHandled(bool alsoReload) {
  const sigset_t held = closingSignals();
  ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
  if (alsoReload) {
    const sigset_t reload = reloadSignal();
    ::pthread_sigmask(SIG_BLOCK, &reload, nullptr);
  }
}

void UnixSignals::ReleaseHeld() {
  const sigset_t held = closingSignals();
  ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

UnixSignals::~UnixSignals() {
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  // SIGHUP is reset only when a reload handler was set.
  if (onReload_) ::signal(SIGHUP, SIG_DFL);
  delete notifier_;
  notifier_ = nullptr;
  for (int& fd : signalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace brivelo
