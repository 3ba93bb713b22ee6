// The transfer task: one worker thread per served profile. It counts down the check
// interval, takes a fresh copy of its parameters, moves the POP3 mailbox into the IMAP4
// folder, reports the run's error, and starts over until it is told to stop. Failures
// become error codes; no exception leaves the task.
#pragma once

#include "ConnectionFailure.h"
#include "ErrorCodes.h"
#include "Pop3Client.h"
#include "Pop3Protocol.h"
#include "RunRecords.h"
#include "TaskPanel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QWidget;

namespace brivelo {

class Imap4Client;
class TaskPanel;
namespace fb {
class FbConnection;
class FbStoredProc;
}  // namespace fb

// Milliseconds of a clock that only runs forward (waits and login delays count on it).
qint64 MonotonicMs();

// The parameters of one profile as the task set manager hands them over.
struct TaskHandOver {
  QString Pop3Host;
  qint32 Pop3Port = 110;
  QString Pop3Login;
  QString Pop3Password;  // in clear
  bool Pop3DeleteAfterTransfer = false;
  bool Pop3GetOnlyNew = true;
  qint32 Pop3Timeout = 60;  // seconds; the connect limit of both servers
  qint32 Pop3Security = 0;  // 0 plain, 1 STLS, 2 TLS from the first byte
  QString Pop3CertSha256;   // a pinned certificate, or empty
  QString Imap4Host;
  qint32 Imap4Port = 143;
  QString Imap4Login;
  QString Imap4Password;  // in clear
  QString Imap4DestFolder;
  qint32 Imap4Security = 0;  // 0 plain, 1 STARTTLS, 2 TLS from the first byte
  QString Imap4CertSha256;
  qint32 AccountId = 0;
  QString AccountName;
  qint32 CheckInterval = 1;  // minutes
};

class TMailMoveThread : public QThread {
  Q_OBJECT

 public:
  explicit TMailMoveThread(QObject* parent = nullptr);
  ~TMailMoveThread() override;

  // Hand-over, written by the main thread at any time; the task copies it whole.
  void WriteHandOver(const TaskHandOver& values);
  TaskHandOver ReadHandOver() const;
  qint32 AccountId() const;

  // Wiring, set before the start.
  std::function<void(TMailMoveThread*)> OnDone;
  // The activity log's AddLogLine (profile name, message), run on the main thread.
  std::function<void(const QString&, const QString&)> AddLogLine;
  QWidget* ActivityBox = nullptr;
  // Told on the main thread of every run once it is recorded.
  std::function<void(const RunRecord&)> OnRunRecorded;
  // Opens the profile's history (the panel's History button); no button without it.
  std::function<void(qint32 accountId)> ShowHistory;
  fb::FbConnection* MainConnection = nullptr;
  // How long a server may stay silent in the middle of an exchange.
  int ReplyTimeoutMs;
  // How long register entries may wait to be written together (see RegisterUidl).
  int RegisterGroupMs = 500;
  // The largest message taken; a larger one is skipped and stays on the server.
  qsizetype MaxMessageSize = pop3::kMaxMessageSize;

  // Flags: written by the main thread, polled by the task.
  void setStopAfterRun(bool value);
  void setCancelRequested(bool value);
  // Ends the wait for the next check at once, so a run starts now (after the one in
  // hand, if any).
  void requestRunNow();
  bool StopAfterRun() const { return stopAfterRun_.load(); }
  bool CancelRequested() const { return cancelRequested_.load(); }

  // The task's state as its panel shows it (read on the main thread while the task waits).
  ErrorCode errorCode() const { return ErrorCode_; }
  QString ErrorText() const;
  const QString& statusText() const { return StatusText; }
  const QString& runAccountName() const { return RunAccountName; }
  TaskPanel* panel() const { return panel_.get(); }
  // What the last run did, as it was recorded.
  const RunRecord& lastRun() const { return runRecord_; }

  static QString FormatCountdown(qint64 seconds);
  void TakeSnapshot();
  void RunTransfer();
  // One run on the calling thread, with the register procedures around it, as a task's
  // loop performs it (tests and the benchmark drive runs this way). Returns the code.
  ErrorCode RunOnce();
  // How long the task waits before its next run: the check interval, or longer while
  // the POP3 server's login delay lasts.
  qint64 NextWaitMs() const;

 protected:
  void run() override { Execute(); }

 private:
  void Execute();
  void WaitForNextCheck(qint64 durationMs);
  void Synchronize(const std::function<void()>& work);
  void sleepFor(int ms);

  // Transfer run.
  bool CreateMailClients();
  void FreeMailClients();
  void ConnectImap4();
  void ConnectPop3();
  void SelectDestFolder();
  int GetMessageCount();
  QByteArray GetMessageUidl(int n);
  // The messages of the mailbox, one by one, until the end, a failure or a stop.
  void TransferMessages(int count);
  // A message refused for itself (too large, refused by either server) is reported to
  // the log and stays on the server without an error code.
  Pop3Client::Fetch RetrieveMessage(int n);
  bool StoreMessage(int n, const QString& folder);
  // DELE n; false when the run must end. A refusal is logged and ends the message's mark.
  // markedEarlier: the mark comes from an earlier session (not ended by this one's QUIT).
  bool DeleteMessage(int n, int count, const QByteArray& uidl, bool markedEarlier);
  void ReportSkipped(int n, qint64 size, const QString& reason);
  void LogRunLine(const QString& line);
  void NoteLoginDelay(qint64 loginAtMs, int seconds);
  // True when QUIT was answered +OK: the session's DELE commands took effect.
  bool DisconnectPop3();
  void DisconnectImap4();

  // Register of handled messages.
  struct RegisterState {
    bool registered = false;
    bool marked = false;  // copied by a run that meant to delete it
    std::optional<qint64> markedSize;
  };
  bool CreateStoredProcs();
  bool FreeStoredProcs();
  bool IsUidlRegistered(qint32 accountId, const QByteArray& uidl, RegisterState* state = nullptr);
  // Entries are written in groups, one commit for many (a commit with forced writes
  // costs several synchronous page writes): a group goes when it holds
  // kRegisterGroupSize entries or its first is RegisterGroupMs old, and always before
  // QUIT. A group the database refuses is written entry by entry; an entry still
  // refused is logged, and the session then ends without QUIT.
  void RegisterUidl(qint32 accountId, const QByteArray& uidl, int messageNumber, bool deletePending,
                    std::optional<qint64> size);
  bool FlushRegister(bool onlyWhenDue = false);
  static constexpr int kRegisterGroupSize = 64;
  struct RegisterEntry {
    qint32 accountId;
    QByteArray uidl;
    int messageNumber;
    bool deletePending;
    std::optional<qint64> size;
  };
  // nullopt when written; else the database's words.
  std::optional<QString> WriteRegisterEntries(const std::vector<RegisterEntry>& entries);
  // Ends the marks of `uidls` and, with alsoThisRunsMarks, every mark this session made;
  // one transaction.
  bool ClearDeleteMarks(qint32 accountId, const QList<QByteArray>& uidls, bool alsoThisRunsMarks = false);
  // The profile's marked entries with their sizes, read at once (a run that takes every
  // message needs nothing else of the register).
  bool LoadDeleteMarks(qint32 accountId, std::map<QByteArray, std::optional<qint64>>* marks);
  bool TempDisableProfile(qint32 accountId);

  // Panel operations, run on the main thread.
  void BuildPanel();
  void UpdatePanel();
  // The per-message refresh, posted without waiting for the main thread: the task goes
  // on at once, and refreshes that pile up while the main thread is busy collapse into
  // the newest.
  void PostPanelUpdate();
  TaskPanelState panelState() const;
  void ShowProgress();
  void HideProgress();
  void RemovePanel();
  void ReportError();

  std::unique_ptr<Imap4Client> Imap4Client_;
  std::unique_ptr<Pop3Client> Pop3Client_;
  std::unique_ptr<QByteArray> MailMessage;
  qint32 ProgressMin = 0;
  qint32 ProgressMax = 100;
  qint32 ProgressPosition = 0;
  QString StatusText;
  std::unique_ptr<TaskPanel> panel_;
  std::unique_ptr<fb::FbStoredProc> CheckUidlProc;
  std::unique_ptr<fb::FbStoredProc> InsertUidlProc;
  std::unique_ptr<fb::FbStoredProc> ClearMarkProc;
  std::unique_ptr<fb::FbStoredProc> ClearRunMarksProc;
  qint64 markRun_ = 0;                       // names this session's marks
  std::vector<RegisterEntry> registerGroup_;
  bool registerFailed_ = false;              // an entry of this run is not on disk
  QList<QByteArray> markedEarlier_;          // marks of earlier sessions whose DELE was answered +OK
  int deletedThisSession_ = 0;               // DELE commands answered +OK
  qint64 nextLoginNotBeforeMs_ = 0;          // monotonic; 0 when the server asks no delay
  RunRecord runRecord_;                      // what the run in hand did, recorded at its end
  void RecordRun(bool quitDone);
  int announcedLoginDelay_ = 0;              // the delay last told in the log
  QElapsedTimer registerGroupAge_;
  std::unique_ptr<fb::FbStoredProc> TempDisableProc;

  // Run copy.
  QString RunPop3Host;
  qint32 RunPop3Port = 0;
  QString RunPop3Login;
  QString RunPop3Password;
  bool RunDeleteAfterTransfer = false;
  bool RunGetOnlyNew = true;
  qint32 RunTimeout = 0;
  qint32 RunPop3Security = 0;
  QString RunPop3CertSha256;
  QString RunImap4Host;
  qint32 RunImap4Port = 0;
  QString RunImap4Login;
  QString RunImap4Password;
  QString RunImap4DestFolder;
  qint32 RunImap4Security = 0;
  QString RunImap4CertSha256;
  QString RunAccountName;
  qint32 RunCheckInterval = 0;

  // The call a task waits for on the main thread: run there by a queued call, or by the
  // destructor itself while it waits for the task to end.
  struct PendingCall {
    std::mutex lock;
    std::condition_variable finished;
    const std::function<void()>* work = nullptr;
    bool done = false;
    std::exception_ptr error;
  };
  static void runPending(PendingCall& call);
  std::shared_ptr<PendingCall> pending_ = std::make_shared<PendingCall>();
  // What a posted refresh shows; `panel` is set and cleared on the main thread, so a
  // refresh that arrives after the panel has gone finds nothing to touch.
  struct PanelPost {
    std::mutex lock;
    TaskPanelState state;
    bool queued = false;
    TaskPanel* panel = nullptr;
  };
  std::shared_ptr<PanelPost> panelPost_ = std::make_shared<PanelPost>();

  mutable QMutex handOverLock_;
  TaskHandOver handOver_;

  std::atomic<bool> stopAfterRun_{false};
  std::atomic<bool> cancelRequested_{false};
  std::atomic<bool> runNow_{false};
  QMutex wakeLock_;
  QWaitCondition wake_;

  ErrorCode ErrorCode_ = 0;
  // Why a connection failed, shown after the text of the code it came with.
  void SetConnectionError(ErrorCode code, const ConnectionFailure& failure);
  // A failed step, with the server's (or the database's) own words after the code's text.
  void SetStepError(ErrorCode code, const QString& words);
  void SetPop3StepError(ErrorCode code);
  ConnectionFailure ErrorDetail_;
  ErrorCode ErrorDetailCode_ = 0;
};

}  // namespace brivelo
