// One run of a transfer task: connect to both servers, then for every message of the
// POP3 mailbox decide by its identifier, download, append, register and delete. A
// message is deleted only after the IMAP4 server confirmed its copy.
#include "ConnectionFailure.h"
#include "Imap4Client.h"
#include "Pop3Client.h"
#include "Pop3Protocol.h"
#include "Translation.h"
#include "U_mailmovethread.h"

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
  if (Imap4Client_->state() != Imap4Client::State::Authenticated && !CancelRequested()) {
    SetConnectionError(err::Imap4Authentication, Imap4Client_->failure());
    if (Imap4Client_->isConnected()) Imap4Client_->logout();
  }
}

void TMailMoveThread::ConnectPop3() {
  if (!validPort(RunPop3Port))
    ErrorCode_ = err::Pop3Connection;
  else if (!Pop3Client_->connectAndLogin(RunPop3Host, quint16(RunPop3Port), RunPop3Login.toUtf8(), RunPop3Password.toUtf8(),
                                         connectTimeoutMs(RunTimeout), tlsOf(RunPop3Security, RunPop3CertSha256)) &&
           !CancelRequested())
    SetConnectionError(err::Pop3Connection, Pop3Client_->failure());
}

void TMailMoveThread::SelectDestFolder() {
  if (!Imap4Client_->select(RunImap4DestFolder) && !CancelRequested()) ErrorCode_ = err::Imap4FolderSelection;
}

int TMailMoveThread::GetMessageCount() {
  const auto count = Pop3Client_->stat();
  if (!count) {
    if (!CancelRequested()) ErrorCode_ = err::Pop3MessageCount;
    return -1;
  }
  return *count;
}

QByteArray TMailMoveThread::GetMessageUidl(int n) {
  const auto reply = Pop3Client_->uidl(n);
  const QByteArray id = reply ? pop3::extractUidl(*reply) : QByteArray();
  if (id.isEmpty() && !CancelRequested()) ErrorCode_ = err::Pop3Uidl;
  return id;
}

bool TMailMoveThread::RetrieveMessage(int n) {
  const Pop3Client::Fetch fetched = Pop3Client_->retr(n, MailMessage.get());
  if (fetched == Pop3Client::Fetch::TooLarge) {
    ReportSkipped(n, Pop3Client_->lastMessageSize(),
                  format("larger than %s bytes", {qint64(MaxMessageSize)}));
    return false;
  }
  if (fetched == Pop3Client::Fetch::Failed && !CancelRequested()) ErrorCode_ = err::Pop3Retrieval;
  return fetched == Pop3Client::Fetch::Ok;
}

bool TMailMoveThread::StoreMessage(int n, const QString& folder) {
  const Imap4Client::Store stored = Imap4Client_->append(folder, *MailMessage);
  if (stored == Imap4Client::Store::RefusedForMessage) {
    ReportSkipped(n, MailMessage->size(), Imap4Client_->lastRefusal());
    return false;
  }
  if (stored == Imap4Client::Store::Failed && !CancelRequested()) ErrorCode_ = err::Imap4Storage;
  return stored == Imap4Client::Store::Ok;
}

void TMailMoveThread::ReportSkipped(int n, qint64 size, const QString& reason) {
  const QString line = FormatText(_("Message %s (%s bytes) was refused and stays on the POP3 server: %s"),
                                  {QString::number(n), QString::number(size), OneLine(reason)});
  Synchronize([this, &line] {
    if (AddLogLine) AddLogLine(RunAccountName, line);
  });
}

void TMailMoveThread::DisconnectPop3() {
  // After a stop, a closing exchange that fails is no failure of the server's.
  if (Pop3Client_ && Pop3Client_->isConnected() && !Pop3Client_->quit() && !CancelRequested())
    ErrorCode_ = err::Pop3Disconnection;
  if (Pop3Client_) Pop3Client_->close();
}

void TMailMoveThread::DisconnectImap4() {
  if (Imap4Client_ && Imap4Client_->isConnected() && !Imap4Client_->logout() && !CancelRequested())
    ErrorCode_ = err::Imap4Disconnection;
  if (Imap4Client_) Imap4Client_->close();
}

void TMailMoveThread::RunTransfer() {
  ErrorCode_ = 0;
  ErrorDetailCode_ = 0;
  if (CancelRequested() || StopAfterRun()) return;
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
      ProgressMin = 0;
      ProgressMax = count;
      ProgressPosition = 0;
      StatusText = format("%s message(s) on POP3 server", {count});
      Synchronize([this] { UpdatePanel(); });

      for (int n = 1; n <= count && !CancelRequested();) {
        FlushRegister(true);
        MailMessage->clear();
        ProgressPosition = n;
        const QByteArray uidl = GetMessageUidl(n);
        if (CancelRequested()) return;
        bool transfer = true;
        bool deletePending = false;
        if (RunGetOnlyNew && !uidl.isEmpty()) transfer = !IsUidlRegistered(AccountId(), uidl, &deletePending);
        if (transfer) {
          const bool fetched = RetrieveMessage(n);
          // A message cut off by a stop is neither stored nor deleted.
          if (CancelRequested()) return;
          // Once any step of this run has failed, nothing more is stored or deleted. A
          // message refused for itself (too large) is skipped, and the next one moves.
          if (fetched && ErrorCode_ == 0) {
            StatusText = format("message %s of %s downloaded", {n, count});
            const bool stored = StoreMessage(n, RunImap4DestFolder);
            if (ErrorCode_ != 0 || (!stored && CancelRequested())) return;
            if (stored) {
              StatusText = format("message %s of %s transfered to IMAP4", {n, count});
              // The mark says that the original is to go, should this session end before QUIT.
              if (RunGetOnlyNew) RegisterUidl(AccountId(), uidl, RunDeleteAfterTransfer);
              // Only now, with the copy confirmed, may the original go.
              if (RunDeleteAfterTransfer && !Pop3Client_->dele(n, n < count ? n + 1 : 0)) return;
            }
          }
        } else {
          StatusText = format("message %s already handled", {n});
          // Copied by a run that meant to delete it and ended before its QUIT: the
          // original goes now, without a second download. Messages registered while
          // mail was left on the server stay.
          if (deletePending && RunDeleteAfterTransfer && ErrorCode_ == 0 &&
              !Pop3Client_->dele(n, n < count ? n + 1 : 0))
            return;
        }
        MailMessage->clear();
        PostPanelUpdate();
        ++n;
        if (!Pop3Client_->isConnected()) {
          ErrorCode_ = err::Pop3ConnectionLost;
          return;
        }
      }
    }();
  } catch (...) {
    // Whatever failed is already recorded; the run ends below like any other.
  }
  try { FlushRegister(); } catch (...) {}
  try { DisconnectPop3(); } catch (...) {}
  try { DisconnectImap4(); } catch (...) {}
  try { FreeMailClients(); } catch (...) {}
  try {
    if (ActivityBox) Synchronize([this] { HideProgress(); });
    Synchronize([this] { UpdatePanel(); });
  } catch (...) {
  }
}

}  // namespace brivelo
