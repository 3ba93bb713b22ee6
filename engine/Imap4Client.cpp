#include "Imap4Client.h"

#include <algorithm>

namespace brivelo {

using imap::Response;
using imap::Status;

std::optional<Response> Imap4Client::readResponse() {
  if (!socket_.readUntil([this](const char* data, qsizetype size) { return reader_.feed(data, size); },
                         [this] { return reader_.hasResponse() || reader_.failed(); })) {
    error_ = socket_.errorString();
    return std::nullopt;
  }
  if (reader_.failed()) {
    error_ = QStringLiteral("The server sent a response too large to accept");
    socket_.close();
    state_ = State::Disconnected;
    return std::nullopt;
  }
  return reader_.take();
}

QList<Imap4Client::Part> Imap4Client::argument(const imap::Argument& a) {
  if (a.isLiteral) return {Part{a.literal, true}};
  return {Part{a.quoted, false}};
}

std::optional<Status> Imap4Client::run(const QList<Part>& parts, QList<Response>* untagged) {
  constexpr qsizetype kOneWrite = 64 * 1024;
  const QByteArray tag = "B" + QByteArray::number(++tagCounter_);
  QByteArray pending = tag;
  lastTagged_.clear();
  auto waitFor = [&](bool continuation) -> std::optional<Status> {
    // Reads until the continuation request (returns Ok) or our tagged completion.
    for (;;) {
      const auto r = readResponse();
      if (!r) return std::nullopt;
      if (continuation && r->text.startsWith('+')) return Status::Ok;
      if (const auto s = imap::taggedStatus(r->text, tag)) {
        lastTagged_ = r->text;
        noteCapabilities(r->text);
        if (continuation) return *s == Status::Ok ? Status::Other : *s;  // completed without taking the literal
        return s;
      }
      if (r->text.startsWith("* ")) {
        noteCapabilities(r->text);
        if (untagged) untagged->append(*r);
      }
    }
  };
  // A literal's bytes wait until the text after them is known, and leave with it.
  const QByteArray* literal = nullptr;
  auto flush = [&](const QByteArray& text) {
    const bool ok = literal ? socket_.writeAll(*literal, text) : socket_.writeAll(text);
    literal = nullptr;
    if (!ok) error_ = socket_.errorString();
    return ok;
  };
  for (const Part& part : parts) {
    if (!part.literal) {
      pending += part.bytes;
      continue;
    }
    if (literalPlus_) {
      // Sent without waiting: the server takes it, and answers once, at the end. A
      // small message leaves with its command in one write.
      pending += '{' + QByteArray::number(part.bytes.size()) + "+}\r\n";
      if (part.bytes.size() <= kOneWrite) {
        pending += part.bytes;
        continue;
      }
      if (!flush(pending)) return std::nullopt;
      pending.clear();
      literal = &part.bytes;
      continue;
    }
    pending += '{' + QByteArray::number(part.bytes.size()) + "}\r\n";
    if (!flush(pending)) return std::nullopt;
    pending.clear();
    const auto go = waitFor(true);
    if (!go) return std::nullopt;
    if (*go != Status::Ok) {
      error_ = QStringLiteral("The server refused the literal");
      return go;
    }
    literal = &part.bytes;
  }
  pending += "\r\n";
  if (!flush(pending)) return std::nullopt;
  const auto status = waitFor(false);
  if (status && *status != Status::Ok) error_ = QStringLiteral("The server refused the command");
  return status;
}

void Imap4Client::noteCapabilities(const QByteArray& text) {
  const QList<QByteArray> names = imap::capabilities(text);
  if (!names.isEmpty()) literalPlus_ = names.contains("LITERAL+");
}

bool Imap4Client::connectToHost(const QString& host, quint16 port, int connectTimeoutMs) {
  close();
  tagCounter_ = 0;  // tags count per connection
  if (!socket_.connectToHost(host, port, connectTimeoutMs)) {
    error_ = socket_.errorString();
    return false;
  }
  const auto greeting = readResponse();
  if (!greeting) {
    close();
    return false;
  }
  bool preauth = false;
  if (imap::greetingStatus(greeting->text, &preauth) != Status::Ok) {
    error_ = QStringLiteral("Unexpected greeting: ") + QString::fromLatin1(greeting->text.left(200));
    close();
    return false;
  }
  noteCapabilities(greeting->text);
  state_ = preauth ? State::Authenticated : State::NotAuthenticated;
  return true;
}

bool Imap4Client::login(const QByteArray& user, const QByteArray& password) {
  QList<Part> parts{Part{" LOGIN "}};
  const imap::Argument u = imap::encodeLoginValue(user);
  parts += (u.isLiteral || !u.quoted.isEmpty()) ? argument(u) : QList<Part>{Part{"\"\""}};
  if (!password.isEmpty()) {
    parts += Part{" "};
    parts += argument(imap::encodeLoginValue(password));
  }
  const auto status = run(parts);
  if (status && *status == Status::Ok) state_ = State::Authenticated;
  return state_ == State::Authenticated;
}

bool Imap4Client::select(const QString& mailbox) {
  QList<Part> parts{Part{" SELECT "}};
  parts += argument(imap::encodeString(imap::encodeMailboxName(mailbox)));
  const auto status = run(parts);
  return status && *status == Status::Ok;
}

Imap4Client::Store Imap4Client::append(const QString& mailbox, const QByteArray& message) {
  QList<Part> parts{Part{" APPEND "}};
  parts += argument(imap::encodeString(imap::encodeMailboxName(mailbox)));
  parts += Part{" "};
  parts += Part{message, true};
  refusal_.clear();
  const auto status = run(parts);
  if (status && *status == Status::Ok) return Store::Ok;
  // Codes that name this message (RFC 5530, RFC 7889); every other refusal, such as
  // OVERQUOTA or none at all, concerns the session or the account.
  static const QByteArray kForMessage[] = {"TOOBIG", "LIMIT", "PARSE"};
  if (status && *status == Status::No) {
    const QByteArray code = imap::responseCode(lastTagged_);
    if (std::find(std::begin(kForMessage), std::end(kForMessage), code) != std::end(kForMessage)) {
      refusal_ = QString::fromUtf8(lastTagged_.mid(lastTagged_.indexOf(' ') + 1).left(300));
      return Store::RefusedForMessage;
    }
  }
  return Store::Failed;
}

std::optional<QStringList> Imap4Client::list() {
  QList<Response> untagged;
  const auto status = run({Part{" LIST \"\" *"}}, &untagged);
  if (!status || *status != Status::Ok) return std::nullopt;
  QStringList names;
  for (const Response& r : untagged)
    if (const auto name = imap::parseListResponse(r)) names << *name;
  return names;
}

bool Imap4Client::logout() {
  socket_.setGraceOnStop(true);
  const auto status = run({Part{" LOGOUT"}});
  close();
  return status && *status == Status::Ok;
}

void Imap4Client::close() {
  socket_.close();
  reader_ = imap::ResponseReader();
  state_ = State::Disconnected;
  literalPlus_ = false;
}

}  // namespace brivelo
