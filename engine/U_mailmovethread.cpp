#include "U_mailmovethread.h"

#include "BlockingSocket.h"
#include "FbStoredProc.h"
#include "Imap4Client.h"
#include "Pop3Client.h"
#include "TaskPanel.h"
#include "Translation.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <chrono>

namespace brivelo {

qint64 MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TMailMoveThread::TMailMoveThread(QObject* parent)
    : QThread(parent), ReplyTimeoutMs(BlockingSocket::kDefaultReplyTimeoutMs) {}

TMailMoveThread::~TMailMoveThread() {
  if (isRunning()) {
    // Only reached when the program ends with a task still running: ask it to stop,
    // and run the calls it waits for on this thread until it has finished.
    setStopAfterRun(true);
    setCancelRequested(true);
    while (!wait(10)) runPending(*pending_);
  }
}

void TMailMoveThread::WriteHandOver(const TaskHandOver& values) {
  QMutexLocker lock(&handOverLock_);
  handOver_ = values;
}

TaskHandOver TMailMoveThread::ReadHandOver() const {
  QMutexLocker lock(&handOverLock_);
  return handOver_;
}

qint32 TMailMoveThread::AccountId() const {
  QMutexLocker lock(&handOverLock_);
  return handOver_.AccountId;
}

void TMailMoveThread::setStopAfterRun(bool value) {
  stopAfterRun_.store(value);
  QMutexLocker lock(&wakeLock_);
  wake_.wakeAll();
}

void TMailMoveThread::setCancelRequested(bool value) {
  cancelRequested_.store(value);
  QMutexLocker lock(&wakeLock_);
  wake_.wakeAll();
}

void TMailMoveThread::requestRunNow() {
  runNow_.store(true);
  QMutexLocker lock(&wakeLock_);
  wake_.wakeAll();
}

void TMailMoveThread::sleepFor(int ms) {
  // A sleep that a stop, cancel or run-now request cuts short.
  QMutexLocker lock(&wakeLock_);
  if (stopAfterRun_.load() || cancelRequested_.load() || runNow_.load()) return;
  wake_.wait(&wakeLock_, QDeadlineTimer(ms));
}

QString TMailMoveThread::ErrorText() const {
  QString text = brivelo::ErrorText(ErrorCode_);
  if (ErrorCode_ != 0 && ErrorCode_ == ErrorDetailCode_) {
    const QString detail = FailureDetail(ErrorDetail_);
    if (!detail.isEmpty()) text += QStringLiteral(": ") + detail;
  }
  return text;
}

void TMailMoveThread::SetConnectionError(ErrorCode code, const ConnectionFailure& failure) {
  ErrorCode_ = code;
  ErrorDetail_ = failure;
  ErrorDetailCode_ = failure.failed() ? code : 0;
}

void TMailMoveThread::SetStepError(ErrorCode code, const QString& words) {
  ConnectionFailure failure;
  if (!words.trimmed().isEmpty()) {
    failure.kind = ConnectionFailure::Kind::Other;
    failure.text = words;
  }
  SetConnectionError(code, failure);
}

void TMailMoveThread::runPending(PendingCall& call) {
  std::unique_lock lock(call.lock);
  if (!call.work) return;
  const std::function<void()>* work = call.work;
  call.work = nullptr;
  lock.unlock();
  std::exception_ptr error;
  try {
    (*work)();
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  call.error = error;
  call.done = true;
  call.finished.notify_all();
}

void TMailMoveThread::Synchronize(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    work();
    return;
  }
  const std::shared_ptr<PendingCall> call = pending_;
  {
    std::lock_guard lock(call->lock);
    call->work = &work;
    call->done = false;
    call->error = nullptr;
  }
  // The queued call holds the shared state, not the task: it may arrive after the task.
  QMetaObject::invokeMethod(app, [call] { runPending(*call); }, Qt::QueuedConnection);
  std::unique_lock lock(call->lock);
  call->finished.wait(lock, [&] { return call->done; });
  // A failure of the main-thread operation reaches the task as its own.
  if (call->error) std::rethrow_exception(call->error);
}

void TMailMoveThread::TakeSnapshot() {
  QMutexLocker lock(&handOverLock_);
  RunPop3Host = handOver_.Pop3Host;
  RunPop3Port = handOver_.Pop3Port;
  RunPop3Login = handOver_.Pop3Login;
  RunPop3Password = handOver_.Pop3Password;
  RunDeleteAfterTransfer = handOver_.Pop3DeleteAfterTransfer;
  RunGetOnlyNew = handOver_.Pop3GetOnlyNew;
  RunTimeout = handOver_.Pop3Timeout;
  RunPop3Security = handOver_.Pop3Security;
  RunPop3CertSha256 = handOver_.Pop3CertSha256;
  RunImap4Host = handOver_.Imap4Host;
  RunImap4Port = handOver_.Imap4Port;
  RunImap4Login = handOver_.Imap4Login;
  RunImap4Password = handOver_.Imap4Password;
  RunImap4DestFolder = handOver_.Imap4DestFolder;
  RunImap4Security = handOver_.Imap4Security;
  RunImap4CertSha256 = handOver_.Imap4CertSha256;
  RunAccountName = handOver_.AccountName;
  RunCheckInterval = handOver_.CheckInterval;
}

QString TMailMoveThread::FormatCountdown(qint64 seconds) {
  if (seconds < 0) return QStringLiteral("??h ??m ??s");
  return QString::number(seconds / 3600) + QStringLiteral("h ") +
         QStringLiteral("%1").arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0')) + QStringLiteral("m ") +
         QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0')) + QStringLiteral("s ");
}

void TMailMoveThread::WaitForNextCheck(qint64 durationMs) {
  const qint64 start = MonotonicMs();
  // 64-bit milliseconds: even 2^31 - 1 minutes is far from overflowing.
  const qint64 deadline = start + (durationMs > 0 ? durationMs : 0);
  for (;;) {
    const qint64 now = MonotonicMs();
    if (now < start || now >= deadline || CancelRequested() || StopAfterRun()) return;
    // A check asked for now still waits out a login delay the POP3 server asked for.
    if (now >= nextLoginNotBeforeMs_ && runNow_.exchange(false)) return;
    const qint64 remaining = (deadline - now) / 1000;
    StatusText = _("%s to next check.").replace(QLatin1String("%s"), FormatCountdown(remaining));
    if (ActivityBox) Synchronize([this] { UpdatePanel(); });
    sleepFor(1000);
  }
}

ErrorCode TMailMoveThread::RunOnce() {
  ErrorCode_ = 0;
  if (!CreateStoredProcs()) return ErrorCode_;
  if (ActivityBox && !panel_) Synchronize([this] { BuildPanel(); });
  TakeSnapshot();
  RunTransfer();
  const ErrorCode code = ErrorCode_;
  if (code != 0) Synchronize([this] { ReportError(); });
  FreeStoredProcs();
  return code;
}

void TMailMoveThread::Execute() {
  // The flags start out false with the object; clearing them here would lose a stop
  // asked for between the start of the thread and this line.
  ErrorCode_ = 0;
  try {
    // Without an activity box (no window) the task runs all the same, with no panel.
    if (CreateStoredProcs()) {
      ProgressPosition = 0;
      ProgressMin = 0;
      ProgressMax = 100;
      StatusText.clear();
      if (ActivityBox) Synchronize([this] { BuildPanel(); });
      TakeSnapshot();
      while (!StopAfterRun()) {
        setCancelRequested(false);
        WaitForNextCheck(NextWaitMs());
        TakeSnapshot();
        QThread::currentThread()->setPriority(QThread::NormalPriority);
        RunTransfer();
        if (ErrorCode_ != 0) Synchronize([this] { ReportError(); });
      }
    } else if (ErrorCode_ != 0) {
      Synchronize([this] { ReportError(); });
    }
  } catch (...) {
    try {
      if (ErrorCode_ != 0) Synchronize([this] { ReportError(); });
    } catch (...) {
    }
  }
  // Clean-up, always, each step on its own.
  try { TempDisableProfile(AccountId()); } catch (...) {}
  try { FreeStoredProcs(); } catch (...) {}
  try { FreeMailClients(); } catch (...) {}
  try {
    if (ActivityBox) Synchronize([this] { RemovePanel(); });
  } catch (...) {
  }
  if (OnDone) OnDone(this);
}

}  // namespace brivelo
