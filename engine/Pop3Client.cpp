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

std::optional<StatusLine> Pop3Client::readStatus() {
  QByteArray line;
  if (!socket_.readLine(&line, pop3::kMaxLineLength)) {
    error_ = socket_.errorString();
    return std::nullopt;
  }
  auto status = pop3::parseStatusLine(withoutLineBreak(line));
  if (!status) error_ = QStringLiteral("Unexpected reply: ") + QString::fromLatin1(withoutLineBreak(line).left(200));
  return status;
}

bool Pop3Client::dropPending() {
  if (pendingUidl_ == 0) return true;
  pendingUidl_ = 0;
  return readStatus().has_value();
}

std::optional<StatusLine> Pop3Client::command(const QByteArray& line) {
  if (!dropPending()) return std::nullopt;
  if (!socket_.writeAll(line + "\r\n")) {
    error_ = socket_.errorString();
    return std::nullopt;
  }
  return readStatus();
}

void Pop3Client::failWith(ConnectionFailure::Kind kind, const QString& text) {
  failure_ = ConnectionFailure();
  failure_.kind = kind;
  failure_.text = text;
  error_ = text;
}

bool Pop3Client::readGreeting() {
  const auto greeting = readStatus();
  if (!greeting) {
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

bool Pop3Client::startTls(int connectTimeoutMs, const TlsSettings& tls) {
  using Kind = ConnectionFailure::Kind;
  bool offered = false;
  const auto capa = command("CAPA");
  if (capa && capa->ok) {
    QByteArray lines;
    pop3::MultiLineDecoder decoder(&lines);
    if (!socket_.readUntil([&](const char* data, qsizetype size) { return decoder.feed(data, size); },
                           [&] { return decoder.done(); })) {
      failWith(Kind::Other, socket_.errorString());
      return false;
    }
    for (const QByteArray& line : lines.split('\n'))
      offered = offered || line.trimmed().toUpper() == "STLS";
  }
  if (offered) {
    const auto go = command("STLS");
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
  // Nothing learnt before TLS counts after it (RFC 2595): CAPA above was a local matter.
  return true;
}

bool Pop3Client::connectAndLogin(const QString& host, quint16 port, const QByteArray& user,
                                 const QByteArray& password, int connectTimeoutMs, const TlsSettings& tls) {
  using Kind = ConnectionFailure::Kind;
  failure_ = ConnectionFailure();
  if (holdsLineBreak(user) || holdsLineBreak(password)) {
    failWith(Kind::Other, QStringLiteral("The user name or password holds a line break"));
    return false;
  }
  pendingUidl_ = 0;
  const bool connected = tls.security == Security::Tls ? socket_.connectEncrypted(host, port, connectTimeoutMs, tls)
                                                       : socket_.connectToHost(host, port, connectTimeoutMs);
  if (!connected) {
    failure_ = socket_.failure();
    error_ = socket_.errorString();
    return false;
  }
  // Past this point a failure closes the connection at once: when TLS was asked for and
  // is not up, nothing more may leave, QUIT included.
  if (!readGreeting() || (tls.security == Security::StartTls && !startTls(connectTimeoutMs, tls))) {
    if (tls.security != Security::Plain) close();
    return false;
  }
  const auto userReply = command("USER " + user);
  if (!userReply || !userReply->ok) {
    failWith(userReply ? Kind::LoginRefused : Kind::Other, userReply ? QString::fromUtf8(userReply->text) : error_);
    return false;
  }
  const auto passReply = command("PASS " + password);
  if (!passReply || !passReply->ok) {
    failWith(passReply ? Kind::LoginRefused : Kind::Other, passReply ? QString::fromUtf8(passReply->text) : error_);
    return false;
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
  if (pendingUidl_ == n) {
    pendingUidl_ = 0;
    reply = readStatus();
  } else {
    reply = command("UIDL " + QByteArray::number(n));
  }
  if (!reply || !reply->ok) return std::nullopt;
  return reply->text;
}

bool Pop3Client::retr(int n, QByteArray* message) {
  message->clear();
  const auto reply = command("RETR " + QByteArray::number(n));
  if (!reply || !reply->ok) return false;
  // Room for the whole message at once, when the server says how large it is.
  if (const auto octets = pop3::announcedOctets(reply->text)) message->reserve(*octets + 64);
  pop3::MultiLineDecoder decoder(message);
  if (!socket_.readUntil([&](const char* data, qsizetype size) { return decoder.feed(data, size); },
                         [&] { return decoder.done(); })) {
    error_ = socket_.errorString();
    return false;
  }
  if (decoder.overlong()) {
    error_ = QStringLiteral("A line of the message is longer than %1 characters").arg(pop3::kMaxLineLength);
    message->clear();
    return false;
  }
  return true;
}

bool Pop3Client::dele(int n, int nextUidl) {
  if (!dropPending()) return false;
  QByteArray lines = "DELE " + QByteArray::number(n) + "\r\n";
  if (nextUidl > 0) lines += "UIDL " + QByteArray::number(nextUidl) + "\r\n";
  if (!socket_.writeAll(lines)) {
    error_ = socket_.errorString();
    return false;
  }
  if (nextUidl > 0) pendingUidl_ = nextUidl;
  const auto reply = readStatus();
  return reply && reply->ok;
}

bool Pop3Client::quit() {
  const auto reply = command("QUIT");  // drops a reply still pending first
  socket_.close();
  return reply && reply->ok;
}

}  // namespace brivelo
