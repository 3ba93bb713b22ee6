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

bool Pop3Client::connectAndLogin(const QString& host, quint16 port, const QByteArray& user,
                                 const QByteArray& password, int connectTimeoutMs) {
  if (holdsLineBreak(user) || holdsLineBreak(password)) {
    error_ = QStringLiteral("The user name or password holds a line break");
    return false;
  }
  pendingUidl_ = 0;
  pipelining_.reset();
  if (!socket_.connectToHost(host, port, connectTimeoutMs)) {
    error_ = socket_.errorString();
    return false;
  }
  const auto greeting = readStatus();
  if (!greeting || !greeting->ok) {
    if (greeting) error_ = QStringLiteral("The server refused the session: ") + QString::fromLatin1(greeting->text.left(200));
    close();
    return false;
  }
  const auto userReply = command("USER " + user);
  if (!userReply || !userReply->ok) return false;
  const auto passReply = command("PASS " + password);
  return passReply && passReply->ok;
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
  // A reply about another message means the exchange is out of step.
  if (pop3::uidlReplyNumber(reply->text) != n) {
    error_ = QStringLiteral("UIDL %1 answered for another message: ").arg(n) + QString::fromLatin1(reply->text.left(200));
    return std::nullopt;
  }
  return reply->text;
}

Pop3Client::Fetch Pop3Client::retr(int n, QByteArray* message) {
  message->clear();
  lastMessageSize_ = 0;
  const auto reply = command("RETR " + QByteArray::number(n));
  if (!reply || !reply->ok) return Fetch::Failed;
  // The buffer grows with what arrives, never with what the server announces.
  pop3::MultiLineDecoder decoder(message, maxMessageSize_);
  const bool read = socket_.readUntil([&](const char* data, qsizetype size) { return decoder.feed(data, size); },
                                      [&] { return decoder.done(); });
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

bool Pop3Client::offersPipelining() {
  if (pipelining_) return *pipelining_;
  const auto reply = command("CAPA");
  if (!reply) return false;
  pipelining_ = false;
  if (!reply->ok) return false;  // no CAPA: no pipelining
  QByteArray answer;
  pop3::MultiLineDecoder decoder(&answer, pop3::kMaxLineLength);
  if (!socket_.readUntil([&](const char* data, qsizetype size) { return decoder.feed(data, size); },
                         [&] { return decoder.done(); })) {
    error_ = socket_.errorString();
    return false;
  }
  pipelining_ = pop3::listsCapability(answer, "PIPELINING");
  return *pipelining_;
}

bool Pop3Client::dele(int n, int nextUidl) {
  if (!dropPending()) return false;
  if (nextUidl > 0 && !offersPipelining()) {
    if (!socket_.isConnected()) return false;
    nextUidl = 0;
  }
  QByteArray lines = "DELE " + QByteArray::number(n) + "\r\n";
  if (nextUidl > 0) lines += "UIDL " + QByteArray::number(nextUidl) + "\r\n";
  if (!socket_.writeAll(lines)) {
    error_ = socket_.errorString();
    return false;
  }
  if (nextUidl > 0) pendingUidl_ = nextUidl;
  socket_.setGraceOnStop(true);
  const auto reply = readStatus();
  socket_.setGraceOnStop(false);
  return reply && reply->ok;
}

bool Pop3Client::quit() {
  socket_.setGraceOnStop(true);
  const auto reply = command("QUIT");  // drops a reply still pending first
  close();
  return reply && reply->ok;
}

}  // namespace brivelo
