/*
 * Runs one POP3 session over BlockingSocket. connectAndLogin connects, using TLS from the start or
 * STLS, reads the greeting, learns CAPA, turns UTF8 on where offered, then sends USER and PASS;
 * stat, list, uidl, retr, dele and quit follow. Each command reads one status line through
 * readStatus, which also sets error_. When PIPELINING is listed, dele can send a UIDL behind DELE
 * and remember it in pendingUidl_. A matching uidl call then reads that reply instead of asking
 * again, and any other command first reads and discards it through dropPending.
 */
#include "Pop3Client.h"

namespace brivelo {

using pop3::StatusLine;

namespace {

bool holdsLineBreak(const QByteArray& value) { return value.contains('\r') || value.contains('\n'); }

QByteArray withoutLineBreak(QByteArray line) {
  if (line.endsWith('\n')) line.chop(1);
  if (line.endsWith('\r')) line.chop(1);
  return line;
}

}  // namespace

// Gives nullopt when the line cannot be read or is no status line. A -ERR reply is still returned,
// with error_ set to its text.
std::optional<StatusLine> Pop3Client::readStatus() {
  QByteArray line;
  if (!socket_.readLine(&line, pop3::kMaxLineLength)) {
    error_ = socket_.errorString();
    return std::nullopt;
  }
  auto status = pop3::parseStatusLine(withoutLineBreak(line));
  if (!status) error_ = QStringLiteral("Unexpected reply: ") + QString::fromLatin1(withoutLineBreak(line).left(200));
  else if (!status->ok) error_ = QStringLiteral("-ERR ") + QString::fromUtf8(status->text);
  return status;
}

bool Pop3Client::dropPending() {
  if (pendingUidl_ == 0) return true;
  // Cleared before reading, so a failed read does not leave the reply pending. A -ERR reply to the
  // dropped UIDL still counts as success.
  pendingUidl_ = 0;
  return readStatus().has_value();
}

std::optional<StatusLine> Pop3Client::command(const QByteArray& line) {
  if (!dropPending()) return std::nullopt;
  // The line must not hold CR or LF. connectAndLogin checks the user name and password for this
  // before anything is sent.
  if (!socket_.writeAll(line + "\r\n")) {
    error_ = socket_.errorString();
    return std::nullopt;
  }
  return readStatus();
}

void Pop3Client::failWith(ConnectionFailure::Kind kind, const QString& text) {
  // Starts from a fresh ConnectionFailure so that nothing of an earlier failure stays. error_ gets
  // the same text.
  failure_ = ConnectionFailure();
  failure_.kind = kind;
  failure_.text = text;
  error_ = text;
}

bool Pop3Client::readGreeting() {
  const auto greeting = readStatus();
  if (!greeting) {
    // A timeout means no greeting arrived, a closed socket counts as Closed, and anything else as
    // Other. A -ERR greeting is Other, with the server's words.
    if (socket_.timedOut())
      failWith(ConnectionFailure::Kind::NoGreeting, error_);
    else if (socket_.failure().kind == ConnectionFailure::Kind::Closed)
      failWith(ConnectionFailure::Kind::Closed, error_);
    else
      failWith(ConnectionFailure::Kind::Other, error_);
    return false;
  }
  if (!greeting->ok) {
    failWith(ConnectionFailure::Kind::Other, QString::fromUtf8(greeting->text));
    return false;
  }
  return true;
}

std::optional<QByteArray> Pop3Client::capabilities() {
  const auto reply = command("CAPA");
  // nullopt only when the exchange failed. A -ERR gives an empty answer, which callers read as
  // offering nothing.
  if (!reply) return std::nullopt;
  QByteArray answer;
  if (!reply->ok) return answer;  // no CAPA: nothing offered beyond the basics
  pop3::MultiLineDecoder decoder(&answer, pop3::kMaxLineLength);
  if (!socket_.readUntil([&](const char* data, qsizetype size) { return decoder.feed(data, size); },
                         [&] { return decoder.done(); })) {
    error_ = socket_.errorString();
    return std::nullopt;
  }
  return answer;
}

bool Pop3Client::startTls(int connectTimeoutMs, const TlsSettings& tls) {
  using Kind = ConnectionFailure::Kind;
  const auto capa = capabilities();
  if (!capa) {
    failWith(socket_.failure().kind == Kind::Closed ? Kind::Closed : Kind::Other, error_);
    return false;
  }
  bool offered = pop3::listsCapability(*capa, "STLS");
  if (offered) {
    const auto go = command("STLS");
    // STLS missing from CAPA, refused, or unanswered all end as StartTlsNotOffered below.
    offered = go && go->ok;
  }
  if (!offered) {
    failWith(Kind::StartTlsNotOffered, QStringLiteral("The server does not offer STLS"));
    return false;
  }
  if (!socket_.startEncryption(connectTimeoutMs, tls)) {
    failure_ = socket_.failure();
    error_ = failure_.text;
    return false;
  }
  // Nothing learnt before TLS counts after it (RFC 2595): the CAPA above was a local
  // matter, and is asked again inside TLS.
  capa_.clear();
  return true;
}

void Pop3Client::learnCapabilities(const QByteArray& answer) {
  capa_ = answer;
  // "LOGIN-DELAY 900 USER" gives 900 seconds, set per user. A missing, zero or non-numeric delay
  // gives 0, and without a second argument the delay is not per user.
  const QList<QByteArray> delay = pop3::capabilityArguments(answer, "LOGIN-DELAY");
  bool ok = false;
  const int seconds = delay.value(0).toInt(&ok);
  loginDelaySeconds_ = ok && seconds > 0 ? seconds : 0;
  loginDelayPerUser_ = delay.value(1).compare("USER", Qt::CaseInsensitive) == 0;
}

bool Pop3Client::connectAndLogin(const QString& host, quint16 port, const QByteArray& user,
                                 const QByteArray& password, int connectTimeoutMs, const TlsSettings& tls) {
  using Kind = ConnectionFailure::Kind;
  failure_ = ConnectionFailure();
  // A line break in either value would end the command early and start another one, so this is
  // refused before connecting.
  if (holdsLineBreak(user) || holdsLineBreak(password)) {
    failWith(Kind::Other, QStringLiteral("The user name or password holds a line break"));
    return false;
  }
  // Clears what an earlier session learnt, so nothing of it steers this one.
  pendingUidl_ = 0;
  capa_.clear();
  loginDelaySeconds_ = 0;
  loginDelayPerUser_ = false;
  const bool connected = tls.security == Security::Tls ? socket_.connectEncrypted(host, port, connectTimeoutMs, tls)
                                                       : socket_.connectToHost(host, port, connectTimeoutMs);
  if (!connected) {
    failure_ = socket_.failure();
    error_ = socket_.errorString();
    return false;
  }
  // A missing or refused greeting leaves no session to end; and when TLS was asked for
  // and is not up, nothing more may leave, QUIT included: the connection closes at once.
  if (!readGreeting() || (tls.security == Security::StartTls && !startTls(connectTimeoutMs, tls))) {
    close();
    return false;
  }
  // What the server offers decides what is sent: UTF8 before the login (RFC 6856), so
  // that messages come as they were sent; the login delay it asks for (RFC 2449);
  // whether commands may go ahead of their answers. A server without CAPA offers none.
  const auto capa = capabilities();
  if (!capa) {
    failWith(socket_.failure().kind == Kind::Closed ? Kind::Closed : Kind::Other, error_);
    return false;
  }
  learnCapabilities(*capa);
  // Only a lost exchange fails here. A -ERR to UTF8 leaves the session as it is and the login goes
  // on.
  if (pop3::listsCapability(capa_, "UTF8") && !command("UTF8")) {
    failWith(socket_.failure().kind == Kind::Closed ? Kind::Closed : Kind::Other, error_);
    return false;
  }
  const auto userReply = command("USER " + user);
  if (!userReply || !userReply->ok) {
    // A -ERR is LoginRefused with the server's text; no reply at all is Other with the socket's
    // error.
    failWith(userReply ? Kind::LoginRefused : Kind::Other, userReply ? QString::fromUtf8(userReply->text) : error_);
    return false;
  }
  const auto passReply = command("PASS " + password);
  if (!passReply || !passReply->ok) {
    failWith(passReply ? Kind::LoginRefused : Kind::Other, passReply ? QString::fromUtf8(passReply->text) : error_);
    return false;
  }
  // A delay that depends on the user is told once the user is known.
  if (loginDelayPerUser_) {
    const auto again = capabilities();
    // An empty answer, when CAPA is refused, keeps the values learnt before the login.
    if (!again) return false;
    if (!again->isEmpty()) learnCapabilities(*again);
  }
  return true;
}

std::optional<int> Pop3Client::stat() {
  const auto reply = command("STAT");
  if (!reply || !reply->ok) return std::nullopt;
  return pop3::parseStatCount(reply->text);
}

std::optional<QByteArray> Pop3Client::uidl(int n) {
  std::optional<StatusLine> reply;
  // The UIDL for n was already sent behind a DELE, so only its reply is read. Any other pending
  // reply is dropped inside command().
  if (pendingUidl_ == n) {
    pendingUidl_ = 0;
    reply = readStatus();
  } else {
    reply = command("UIDL " + QByteArray::number(n));
  }
  if (!reply || !reply->ok) return std::nullopt;
  // A reply about another message means the exchange is out of step.
  if (pop3::uidlReplyNumber(reply->text) != n) {
    error_ = QStringLiteral("UIDL %1 answered for another message: ").arg(n) + QString::fromLatin1(reply->text.left(200));
    return std::nullopt;
  }
  return reply->text;
}

Pop3Client::Fetch Pop3Client::retr(int n, QByteArray* message) {
  // Cleared first, so a failure leaves nothing of an earlier message behind.
  message->clear();
  lastMessageSize_ = 0;
  const auto reply = command("RETR " + QByteArray::number(n));
  if (!reply) return Fetch::Failed;
  // Refused with the session still up: the server will not give this one message.
  if (!reply->ok) return socket_.isConnected() ? Fetch::Refused : Fetch::Failed;
  // The buffer grows with what arrives, never with what the server announces.
  pop3::MultiLineDecoder decoder(message, maxMessageSize_);
  const bool read = socket_.readUntil([&](const char* data, qsizetype size) { return decoder.feed(data, size); },
                                      [&] { return decoder.done(); });
  // Recorded from the decoder even when the read failed or the message was too large.
  lastMessageSize_ = decoder.size();
  if (!read) {
    error_ = socket_.errorString();
    message->clear();
    return Fetch::Failed;
  }
  if (decoder.tooLarge()) {
    error_ = QStringLiteral("The message is larger than %1 bytes").arg(maxMessageSize_);
    return Fetch::TooLarge;
  }
  return Fetch::Ok;
}

std::optional<std::map<int, qint64>> Pop3Client::list() {
  const auto reply = command("LIST");
  if (!reply || !reply->ok) return std::nullopt;
  QByteArray answer;
  pop3::MultiLineDecoder decoder(&answer, pop3::kMaxMessageSize);
  if (!socket_.readUntil([&](const char* data, qsizetype size) { return decoder.feed(data, size); },
                         [&] { return decoder.done(); })) {
    error_ = socket_.errorString();
    return std::nullopt;
  }
  // A listing larger than pop3::kMaxMessageSize gives nullopt.
  if (decoder.tooLarge()) return std::nullopt;
  return pop3::parseScanListing(answer);
}

Pop3Client::Reply Pop3Client::dele(int n, int nextUidl) {
  if (!dropPending()) return Reply::Failed;
  // Without PIPELINING in the last CAPA, only DELE is sent and no UIDL is left pending.
  if (!pop3::listsCapability(capa_, "PIPELINING")) nextUidl = 0;
  QByteArray lines = "DELE " + QByteArray::number(n) + "\r\n";
  // Both commands leave in one write. The DELE reply comes first and is read below; the UIDL reply
  // waits for uidl() or dropPending().
  if (nextUidl > 0) lines += "UIDL " + QByteArray::number(nextUidl) + "\r\n";
  if (!socket_.writeAll(lines)) {
    error_ = socket_.errorString();
    return Reply::Failed;
  }
  // Set only after the write succeeded.
  if (nextUidl > 0) pendingUidl_ = nextUidl;
  // Grace on stop is on only while the DELE reply is read, and is switched back off whatever
  // readStatus returned.
  socket_.setGraceOnStop(true);
  const auto reply = readStatus();
  socket_.setGraceOnStop(false);
  if (!reply) return Reply::Failed;
  if (reply->ok) return Reply::Ok;
  // A -ERR with the connection still up refuses only this message.
  return socket_.isConnected() ? Reply::Refused : Reply::Failed;
}

bool Pop3Client::quit() {
  socket_.setGraceOnStop(true);
  const auto reply = command("QUIT");  // drops a reply still pending first
  // Closes whether or not QUIT was answered; true only for +OK.
  close();
  return reply && reply->ok;
}

}  // namespace brivelo
