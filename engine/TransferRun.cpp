// One run of a transfer task: connect to both servers, then for every message of the
// POP3 mailbox decide by its identifier, download, append, register and delete. A
// message is deleted only after the IMAP4 server confirmed its copy.
#include "ConnectionFailure.h"
#include "Imap4Client.h"
#include "Pop3Client.h"
#include "Pop3Protocol.h"
#include "Translation.h"
#include "U_mailmovethread.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <limits>

namespace brivelo {

namespace {

int connectTimeoutMs(qint32 seconds) {
  if (seconds <= 0) return 0;
  const qint64 ms = qint64(seconds) * 1000;
  return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(ms);
}

bool validPort(qint32 port) { return port > 0 && port <= 65535; }

TlsSettings tlsOf(qint32 security, const QString& pinSha256) {
  TlsSettings tls;
  tls.security = SecurityFromStored(security);
  tls.pinSha256 = pinSha256;
  return tls;
}

QString format(const char* key, std::initializer_list<qint64> numbers) {
  QStringList values;
  for (qint64 n : numbers) values << QString::number(n);
  return FormatText(_(key), values);
}

}  // namespace

bool TMailMoveThread::CreateMailClients() {
  try {
    if (!Pop3Client_) Pop3Client_ = std::make_unique<Pop3Client>();
    if (!Imap4Client_) Imap4Client_ = std::make_unique<Imap4Client>();
    if (!MailMessage) MailMessage = std::make_unique<QByteArray>();
    Pop3Client_->setReplyTimeout(ReplyTimeoutMs);
    Pop3Client_->setMaxMessageSize(MaxMessageSize);
    Imap4Client_->setReplyTimeout(ReplyTimeoutMs);
    // An immediate stop ends every wait on either server at once.
    Pop3Client_->setStopFlag(&cancelRequested_);
    Imap4Client_->setStopFlag(&cancelRequested_);
    return true;
  } catch (...) {
    ErrorCode_ = err::MailClientCreation;
    return false;
  }
}

void TMailMoveThread::FreeMailClients() {
  try {
    Pop3Client_.reset();
    Imap4Client_.reset();
    MailMessage.reset();
  } catch (...) {
    ErrorCode_ = err::MailClientRelease;
  }
}

void TMailMoveThread::ConnectImap4() {
  const bool connected =
      validPort(RunImap4Port) && Imap4Client_->connectToHost(RunImap4Host, quint16(RunImap4Port), connectTimeoutMs(RunTimeout),
                                                             tlsOf(RunImap4Security, RunImap4CertSha256));
  if (!connected) {
    if (ErrorCode_ == 0 && !CancelRequested()) SetConnectionError(err::Imap4Connection, Imap4Client_->failure());
    return;
  }
  if (Imap4Client_->state() == Imap4Client::State::NotAuthenticated)
    Imap4Client_->login(RunImap4Login.toUtf8(), RunImap4Password.toUtf8());
  if (Imap4Client_->state() != Imap4Client::State::Authenticated) {
    if (!CancelRequested()) SetConnectionError(err::Imap4Authentication, Imap4Client_->failure());
    if (Imap4Client_->isConnected()) Imap4Client_->logout();
    return;
  }
  if (!Imap4Client_->enableUtf8() && !CancelRequested()) SetStepError(err::Imap4Connection, Imap4Client_->lastReply());
}

void TMailMoveThread::ConnectPop3() {
  const qint64 startedAt = MonotonicMs();
  if (!validPort(RunPop3Port)) {
    ErrorCode_ = err::Pop3Connection;
    return;
  }
  const bool connected = Pop3Client_->connectAndLogin(RunPop3Host, quint16(RunPop3Port), RunPop3Login.toUtf8(),
                                                      RunPop3Password.toUtf8(), connectTimeoutMs(RunTimeout),
                                                      tlsOf(RunPop3Security, RunPop3CertSha256));
  // The delay a server asks for between logins counts from this login, also when the
  // login itself was refused: it is often refused because of it.
  NoteLoginDelay(startedAt, Pop3Client_->loginDelaySeconds());
  if (!connected && !CancelRequested()) SetConnectionError(err::Pop3Connection, Pop3Client_->failure());
}

void TMailMoveThread::NoteLoginDelay(qint64 loginAtMs, int seconds) {
  nextLoginNotBeforeMs_ = seconds > 0 ? loginAtMs + qint64(seconds) * 1000 : 0;
  if (seconds <= 0 || seconds == announcedLoginDelay_) return;
  announcedLoginDelay_ = seconds;
  LogRunLine(FormatText(_("The POP3 server allows one login every %s seconds; checks wait for it"),
                        {QString::number(seconds)}));
}

qint64 TMailMoveThread::NextWaitMs() const {
  const qint64 interval = qint64(RunCheckInterval) * 60000;
  const qint64 delay = nextLoginNotBeforeMs_ > 0 ? nextLoginNotBeforeMs_ - MonotonicMs() : 0;
  return std::max(interval, delay);
}

void TMailMoveThread::SelectDestFolder() {
  if (!Imap4Client_->select(RunImap4DestFolder) && !CancelRequested())
    SetStepError(err::Imap4FolderSelection, Imap4Client_->lastReply());
}

int TMailMoveThread::GetMessageCount() {
  const auto count = Pop3Client_->stat();
  if (!count) {
    if (!CancelRequested()) SetStepError(err::Pop3MessageCount, Pop3Client_->lastError());
    return -1;
  }
  return *count;
}

void TMailMoveThread::SetPop3StepError(ErrorCode code) {
  // A step that failed because the connection went is told as the loss it is.
  if (!Pop3Client_->isConnected()) code = err::Pop3ConnectionLost;
  SetStepError(code, Pop3Client_->lastError());
}

QByteArray TMailMoveThread::GetMessageUidl(int n) {
  const auto reply = Pop3Client_->uidl(n);
  const QByteArray id = reply ? pop3::extractUidl(*reply) : QByteArray();
  if (id.isEmpty() && !CancelRequested()) {
    if (reply) SetStepError(err::Pop3Uidl, _("the server gave no identifier"));
    else SetPop3StepError(err::Pop3Uidl);
  }
  return id;
}

Pop3Client::Fetch TMailMoveThread::RetrieveMessage(int n) {
  const Pop3Client::Fetch fetched = Pop3Client_->retr(n, MailMessage.get());
  if (fetched == Pop3Client::Fetch::TooLarge || fetched == Pop3Client::Fetch::Refused) ++runRecord_.skipped;
  if (fetched == Pop3Client::Fetch::TooLarge)
    ReportSkipped(n, Pop3Client_->lastMessageSize(), format("larger than %s bytes", {qint64(MaxMessageSize)}));
  else if (fetched == Pop3Client::Fetch::Refused)
    LogRunLine(FormatText(_("Message %s was refused by the POP3 server and stays there: %s"),
                          {QString::number(n), OneLine(Pop3Client_->lastError())}));
  else if (fetched == Pop3Client::Fetch::Failed && !CancelRequested())
    SetPop3StepError(err::Pop3Retrieval);
  return fetched;
}

bool TMailMoveThread::StoreMessage(int n, const QString& folder) {
  const Imap4Client::Store stored = Imap4Client_->append(folder, *MailMessage);
  if (stored == Imap4Client::Store::RefusedForMessage) {
    ++runRecord_.skipped;
    ReportSkipped(n, MailMessage->size(), Imap4Client_->lastRefusal());
    return false;
  }
  if (stored == Imap4Client::Store::Failed && !CancelRequested())
    SetStepError(err::Imap4Storage, Imap4Client_->lastReply());
  if (stored == Imap4Client::Store::Ok) {
    ++runRecord_.moved;
    runRecord_.bytesMoved += MailMessage->size();
  }
  return stored == Imap4Client::Store::Ok;
}

bool TMailMoveThread::DeleteMessage(int n, int count, const QByteArray& uidl, bool markedEarlier) {
  const Pop3Client::Reply reply = Pop3Client_->dele(n, n < count ? n + 1 : 0);
  if (reply == Pop3Client::Reply::Ok) {
    ++deletedThisSession_;
    if (markedEarlier) markedEarlier_ << uidl;
    return true;
  }
  if (reply == Pop3Client::Reply::Refused) {
    // The message stays on the server, registered like mail left there: its mark ends,
    // so that no later run sends the same DELE first and stops on it again.
    LogRunLine(FormatText(_("Message %s could not be deleted and stays on the POP3 server: %s"),
                          {QString::number(n), OneLine(Pop3Client_->lastError())}));
    if (RunGetOnlyNew) {
      if (!FlushRegister()) return false;
      ClearDeleteMarks(AccountId(), {uidl});
    } else {
      // Every message is taken: the mark made for it now is not needed at all.
      registerGroup_.erase(std::remove_if(registerGroup_.begin(), registerGroup_.end(),
                                          [&](const RegisterEntry& e) { return e.uidl == uidl; }),
                           registerGroup_.end());
      if (markedEarlier) ClearDeleteMarks(AccountId(), {uidl});
    }
    return true;
  }
  if (!CancelRequested()) SetStepError(err::Pop3ConnectionLost, Pop3Client_->lastError());
  return false;
}

void TMailMoveThread::ReportSkipped(int n, qint64 size, const QString& reason) {
  LogRunLine(FormatText(_("Message %s (%s bytes) was refused and stays on the POP3 server: %s"),
                        {QString::number(n), QString::number(size), OneLine(reason)}));
}

void TMailMoveThread::LogRunLine(const QString& line) {
  Synchronize([this, &line] {
    if (AddLogLine) AddLogLine(RunAccountName, line);
  });
}

bool TMailMoveThread::DisconnectPop3() {
  // After a stop, a closing exchange that fails is no failure of the server's.
  bool quitDone = false;
  if (Pop3Client_ && Pop3Client_->isConnected()) {
    quitDone = Pop3Client_->quit();
    if (!quitDone && !CancelRequested()) SetStepError(err::Pop3Disconnection, Pop3Client_->lastError());
  }
  if (Pop3Client_) Pop3Client_->close();
  return quitDone;
}

void TMailMoveThread::DisconnectImap4() {
  if (Imap4Client_ && Imap4Client_->isConnected() && !Imap4Client_->logout() && !CancelRequested())
    SetStepError(err::Imap4Disconnection, Imap4Client_->lastReply());
  if (Imap4Client_) Imap4Client_->close();
}

void TMailMoveThread::TransferMessages(int count) {
  // With delete on, LIST tells each message's size: a mark records it, and a marked
  // message is deleted without a download only while the message of its identifier
  // still has that size.
  std::map<int, qint64> sizes;
  if (RunDeleteAfterTransfer && count > 0) {
    if (const auto listed = Pop3Client_->list()) {
      sizes = *listed;
    } else if (!Pop3Client_->isConnected()) {
      if (!CancelRequested()) SetPop3StepError(err::Pop3ConnectionLost);
      return;
    }
  }
  // The register is read for each message when only new messages are taken; a run that
  // takes every message needs only the marks that a session cut off before its QUIT
  // left, read at once.
  std::map<QByteArray, std::optional<qint64>> marks;
  if (!RunGetOnlyNew && RunDeleteAfterTransfer && count > 0 && !LoadDeleteMarks(AccountId(), &marks)) return;
  for (int n = 1; n <= count && !CancelRequested();) {
    if (!FlushRegister(true)) return;
    MailMessage->clear();
    ProgressPosition = n;
    const QByteArray uidl = GetMessageUidl(n);
    // Once a step has failed, the run ends: nothing more could be stored anyway.
    if (CancelRequested() || ErrorCode_ != 0) return;
    RegisterState known;
    if (RunGetOnlyNew) {
      IsUidlRegistered(AccountId(), uidl, &known);
      if (ErrorCode_ != 0) return;
    } else if (const auto mark = marks.find(uidl); mark != marks.end()) {
      known.registered = known.marked = true;
      known.markedSize = mark->second;
    }
    const auto listed = sizes.find(n);
    const std::optional<qint64> size = listed != sizes.end() ? std::optional<qint64>(listed->second) : std::nullopt;
    if (RunDeleteAfterTransfer && known.marked && size && known.markedSize == size) {
      // Copied by a run whose session ended before its QUIT: the original goes now,
      // without a second download.
      StatusText = format("message %s already handled", {n});
      if (!DeleteMessage(n, count, uidl, true)) return;
    } else if (RunGetOnlyNew && known.registered) {
      StatusText = format("message %s already handled", {n});
    } else {
      const Pop3Client::Fetch fetched = RetrieveMessage(n);
      // A message cut off by a stop is neither stored nor deleted.
      if (CancelRequested() || ErrorCode_ != 0) return;
      // A message refused for itself (too large, refused by either server) is skipped,
      // and the next one moves.
      if (fetched == Pop3Client::Fetch::Ok) {
        StatusText = format("message %s of %s downloaded", {n, count});
        const bool stored = StoreMessage(n, RunImap4DestFolder);
        if (ErrorCode_ != 0 || (!stored && CancelRequested())) return;
        if (stored) {
          StatusText = format("message %s of %s transfered to IMAP4", {n, count});
          // The mark says that the original is to go, should this session end before QUIT.
          if (RunGetOnlyNew || RunDeleteAfterTransfer)
            RegisterUidl(AccountId(), uidl, n, RunDeleteAfterTransfer, size);
          // Only now, with the copy confirmed, may the original go.
          if (RunDeleteAfterTransfer && !DeleteMessage(n, count, uidl, known.marked)) return;
        }
      }
    }
    MailMessage->clear();
    PostPanelUpdate();
    ++n;
    if (!Pop3Client_->isConnected()) {
      SetStepError(err::Pop3ConnectionLost, Pop3Client_->lastError());
      return;
    }
  }
}

void TMailMoveThread::RunTransfer() {
  ErrorCode_ = 0;
  ErrorDetailCode_ = 0;
  deletedThisSession_ = 0;
  markedEarlier_.clear();
  markRun_ = qint64(QRandomGenerator::global()->generate64() >> 1);
  registerFailed_ = false;
  if (CancelRequested() || StopAfterRun()) return;
  runRecord_ = RunRecord();
  runRecord_.accountId = AccountId();
  runRecord_.startedMs = QDateTime::currentMSecsSinceEpoch();
  try {
    [&] {
      // A task with no activity box (no window) moves mail all the same; only its panel
      // operations are left out.
      if (!CreateMailClients()) return;
      ProgressPosition = 0;
      ProgressMin = 0;
      ProgressMax = 100;
      StatusText.clear();
      Synchronize([this] { ShowProgress(); });

      auto step = [&](const char* status, auto&& operation) {
        StatusText = _(status);
        Synchronize([this] { UpdatePanel(); });
        operation();
        return ErrorCode_ == 0 && !CancelRequested();
      };
      if (!step("Establishing connection to IMAP4 server", [&] { ConnectImap4(); })) return;
      if (!step("Connection to IMAP4 server established", [&] { ConnectPop3(); })) return;
      if (!step("Connection to POP3 server established", [&] { SelectDestFolder(); })) return;
      int count = -1;
      if (!step("IMAP4 Folder open", [&] { count = GetMessageCount(); }) || count < 0) return;
      runRecord_.onServer = count;
      ProgressMin = 0;
      ProgressMax = count;
      ProgressPosition = 0;
      StatusText = format("%s message(s) on POP3 server", {count});
      Synchronize([this] { UpdatePanel(); });
      TransferMessages(count);
    }();
  } catch (...) {
    // Whatever failed is already recorded; the run ends below like any other.
  }
  // The QUIT that applies this session's DELE commands goes only once every entry of
  // the session is on disk. An entry the database refused ends the session without
  // QUIT, so that none of its DELE commands takes effect: such mail is copied again
  // (a duplicate), never lost. Where every message is taken, the register holds only
  // the session's delete marks, which matter only for a session that did not end with
  // its QUIT: they are written then, and a QUIT that succeeds needs none.
  bool quitDone = false;
  try {
    if (RunGetOnlyNew) {
      FlushRegister();
      if (registerFailed_ && Pop3Client_) Pop3Client_->close();
      quitDone = DisconnectPop3();
    } else {
      quitDone = DisconnectPop3();
      if (quitDone) registerGroup_.clear();
      else FlushRegister();
    }
    if (quitDone && deletedThisSession_ > 0) ClearDeleteMarks(AccountId(), markedEarlier_, RunGetOnlyNew);
  } catch (...) {
  }
  try { DisconnectImap4(); } catch (...) {}
  try { FreeMailClients(); } catch (...) {}
  RecordRun(quitDone);
  try {
    if (ActivityBox) Synchronize([this] { HideProgress(); });
    Synchronize([this] {
      UpdatePanel();
      if (OnRunRecorded) OnRunRecorded(runRecord_);
    });
  } catch (...) {
  }
}

void TMailMoveThread::RecordRun(bool quitDone) {
  // DELE takes effect only with the QUIT that ends the session.
  runRecord_.deleted = quitDone ? deletedThisSession_ : 0;
  runRecord_.endedMs = QDateTime::currentMSecsSinceEpoch();
  // A run stopped before anything failed neither worked nor failed.
  runRecord_.errorCode = ErrorCode_ != 0 ? int(ErrorCode_) : CancelRequested() ? kRunCancelled : 0;
  runRecord_.detail = ErrorCode_ != 0 ? ErrorText() : QString();
  // A record that cannot be written costs the history one line, never the mail.
  try {
    if (MainConnection) WriteRunRecord(*MainConnection, runRecord_);
  } catch (...) {
  }
}

}  // namespace brivelo
