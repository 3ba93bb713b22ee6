// One run of a transfer task: connect to both servers, then for every message of the
// POP3 mailbox decide by its identifier, download, append, register and delete. A
// message is deleted only after the IMAP4 server confirmed its copy.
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
  QString text = _(key);
  for (qint64 n : numbers) {
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at < 0) break;
    text.replace(at, 2, QString::number(n));
  }
  return text;
}

}  // namespace

bool TMailMoveThread::CreateMailClients() {
  try {
    if (!Pop3Client_) Pop3Client_ = std::make_unique<Pop3Client>();
    if (!Imap4Client_) Imap4Client_ = std::make_unique<Imap4Client>();
    if (!MailMessage) MailMessage = std::make_unique<QByteArray>();
    Pop3Client_->setReplyTimeout(ReplyTimeoutMs);
    Imap4Client_->setReplyTimeout(ReplyTimeoutMs);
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
    if (ErrorCode_ == 0) SetConnectionError(err::Imap4Connection, Imap4Client_->failure());
    return;
  }
  if (Imap4Client_->state() == Imap4Client::State::NotAuthenticated)
    Imap4Client_->login(RunImap4Login.toUtf8(), RunImap4Password.toUtf8());
  if (Imap4Client_->state() != Imap4Client::State::Authenticated) {
    SetConnectionError(err::Imap4Authentication, Imap4Client_->failure());
    if (Imap4Client_->isConnected()) Imap4Client_->logout();
  }
}

void TMailMoveThread::ConnectPop3() {
  if (!validPort(RunPop3Port))
    ErrorCode_ = err::Pop3Connection;
  else if (!Pop3Client_->connectAndLogin(RunPop3Host, quint16(RunPop3Port), RunPop3Login.toUtf8(), RunPop3Password.toUtf8(),
                                         connectTimeoutMs(RunTimeout), tlsOf(RunPop3Security, RunPop3CertSha256)))
    SetConnectionError(err::Pop3Connection, Pop3Client_->failure());
}

void TMailMoveThread::SelectDestFolder() {
  if (!Imap4Client_->select(RunImap4DestFolder)) ErrorCode_ = err::Imap4FolderSelection;
}

int TMailMoveThread::GetMessageCount() {
  const auto count = Pop3Client_->stat();
  if (!count) {
    ErrorCode_ = err::Pop3MessageCount;
    return -1;
  }
  return *count;
}

QByteArray TMailMoveThread::GetMessageUidl(int n) {
  const auto reply = Pop3Client_->uidl(n);
  const QByteArray id = reply ? pop3::extractUidl(*reply) : QByteArray();
  if (id.isEmpty()) ErrorCode_ = err::Pop3Uidl;
  return id;
}

void TMailMoveThread::RetrieveMessage(int n) {
  if (!Pop3Client_->retr(n, MailMessage.get())) ErrorCode_ = err::Pop3Retrieval;
}

void TMailMoveThread::StoreMessage(const QString& folder) {
  if (!Imap4Client_->append(folder, *MailMessage)) ErrorCode_ = err::Imap4Storage;
}

void TMailMoveThread::DisconnectPop3() {
  if (Pop3Client_ && Pop3Client_->isConnected() && !Pop3Client_->quit()) ErrorCode_ = err::Pop3Disconnection;
  if (Pop3Client_) Pop3Client_->close();
}

void TMailMoveThread::DisconnectImap4() {
  if (Imap4Client_ && Imap4Client_->isConnected() && !Imap4Client_->logout()) ErrorCode_ = err::Imap4Disconnection;
  if (Imap4Client_) Imap4Client_->close();
}

void TMailMoveThread::RunTransfer() {
  ErrorCode_ = 0;
  ErrorDetailCode_ = 0;
  if (CancelRequested() || StopAfterRun()) return;
  try {
    [&] {
      if (!CreateMailClients()) return;
      if (!ActivityBox) return;
      ProgressPosition = 0;
      ProgressMin = 0;
      ProgressMax = 100;
      StatusText.clear();
      Synchronize([this] { ShowProgress(); });

      auto step = [&](const char* status, auto&& operation) {
        StatusText = _(status);
        Synchronize([this] { UpdatePanel(); });
        operation();
        return ErrorCode_ == 0;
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
        MailMessage->clear();
        ProgressPosition = n;
        const QByteArray uidl = GetMessageUidl(n);
        bool transfer = true;
        if (RunGetOnlyNew && !uidl.isEmpty()) transfer = !IsUidlRegistered(AccountId(), uidl);
        if (transfer) {
          RetrieveMessage(n);
          // Once any step of this run has failed, nothing more is stored or deleted.
          if (ErrorCode_ == 0) {
            StatusText = format("message %s of %s downloaded", {n, count});
            StoreMessage(RunImap4DestFolder);
            if (ErrorCode_ != 0) return;
            StatusText = format("message %s of %s transfered to IMAP4", {n, count});
            if (RunGetOnlyNew) RegisterUidl(AccountId(), uidl);
            // Only now, with the copy confirmed, may the original go.
            if (RunDeleteAfterTransfer && !Pop3Client_->dele(n, n < count ? n + 1 : 0)) return;
          }
        } else {
          StatusText = format("message %s already handled", {n});
        }
        MailMessage->clear();
        Synchronize([this] { UpdatePanel(); });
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
