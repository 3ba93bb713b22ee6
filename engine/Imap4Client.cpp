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
    const QByteArray open = part.literal8 ? "~{" : "{";
    if (literalPlus_) {
      // Sent without waiting: the server takes it, and answers once, at the end. A
      // small message leaves with its command in one write.
      pending += open + QByteArray::number(part.bytes.size()) + "+}\r\n";
      if (part.bytes.size() <= kOneWrite) {
        pending += part.bytes;
        continue;
      }
      if (!flush(pending)) return std::nullopt;
      pending.clear();
      literal = &part.bytes;
      continue;
    }
    pending += open + QByteArray::number(part.bytes.size()) + "}\r\n";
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
  if (names.isEmpty()) return;
  caps_ = names;
  capsKnown_ = true;
  literalPlus_ = names.contains("LITERAL+");
}

void Imap4Client::forgetCapabilities() {
  caps_.clear();
  capsKnown_ = false;
  literalPlus_ = false;
}

QString Imap4Client::lastReply() const {
  if (lastTagged_.isEmpty()) return error_;
  return QString::fromUtf8(lastTagged_.mid(lastTagged_.indexOf(' ') + 1));
}

namespace {

// Whether the header of a message (up to its first empty line) holds bytes beyond ASCII.
bool headerHoldsEightBit(const QByteArray& message) {
  qsizetype end = message.indexOf("\r\n\r\n");
  const qsizetype lfEnd = message.indexOf("\n\n");
  if (end < 0 || (lfEnd >= 0 && lfEnd < end)) end = lfEnd;
  if (end < 0) end = message.size();
  for (qsizetype i = 0; i < end; ++i)
    if (static_cast<unsigned char>(message[i]) >= 0x80) return true;
  return false;
}

}  // namespace

namespace {

// The server's words after "<tag> NO" or "<tag> BAD".
QString serverWords(const QByteArray& tagged) {
  QList<QByteArray> words = tagged.split(' ');
  return QString::fromUtf8(words.mid(2).join(' '));
}

QByteArray unquoted(const QByteArray& value) {
  if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) return value.mid(1, value.size() - 2);
  return value;
}

}  // namespace

void Imap4Client::failWith(ConnectionFailure::Kind kind, const QString& text) {
  failure_ = ConnectionFailure();
  failure_.kind = kind;
  failure_.text = text;
  error_ = text;
}

void Imap4Client::failFromSocket() {
  failure_ = socket_.failure();
  error_ = socket_.errorString();
}

std::optional<QList<QByteArray>> Imap4Client::capabilities() {
  // The untagged answer (or a code in the tagged one) is noted as it arrives.
  const auto status = run({Part{" CAPABILITY"}});
  if (!status || *status != Status::Ok) return std::nullopt;
  return caps_;
}

bool Imap4Client::startTls(int connectTimeoutMs, const TlsSettings& tls) {
  using Kind = ConnectionFailure::Kind;
  const auto names = capabilities();
  if (!names) {
    if (isConnected()) failWith(Kind::StartTlsNotOffered, QStringLiteral("The server does not offer STARTTLS"));
    else failFromSocket();
    return false;
  }
  if (!names->contains("STARTTLS")) {
    failWith(Kind::StartTlsNotOffered, QStringLiteral("The server does not offer STARTTLS"));
    return false;
  }
  const auto go = run({Part{" STARTTLS"}});
  if (!go || *go != Status::Ok) {
    failWith(Kind::StartTlsNotOffered, QStringLiteral("The server refused STARTTLS"));
    return false;
  }
  if (!socket_.startEncryption(connectTimeoutMs, tls)) {
    failFromSocket();
    return false;
  }
  // Nothing the server said of itself before TLS counts inside it (RFC 3501 6.2.1).
  forgetCapabilities();
  return true;
}

bool Imap4Client::connectToHost(const QString& host, quint16 port, int connectTimeoutMs, const TlsSettings& tls) {
  using Kind = ConnectionFailure::Kind;
  close();
  failure_ = ConnectionFailure();
  tagCounter_ = 0;  // tags count per connection
  forgetCapabilities();
  const bool connected = tls.security == Security::Tls ? socket_.connectEncrypted(host, port, connectTimeoutMs, tls)
                                                       : socket_.connectToHost(host, port, connectTimeoutMs);
  if (!connected) {
    failFromSocket();
    return false;
  }
  const auto greeting = readResponse();
  if (!greeting) {
    failWith(socket_.timedOut() ? Kind::NoGreeting
             : socket_.failure().kind == Kind::Closed ? Kind::Closed
                                                      : Kind::Other,
             error_);
    close();
    return false;
  }
  bool preauth = false;
  if (imap::greetingStatus(greeting->text, &preauth) != Status::Ok) {
    failWith(Kind::Other, QStringLiteral("Unexpected greeting: ") + QString::fromLatin1(greeting->text.left(200)));
    close();
    return false;
  }
  noteCapabilities(greeting->text);
  if (tls.security == Security::StartTls) {
    // A session authenticated before TLS cannot be protected any more (RFC 3501 6.2.1).
    if (preauth) {
      failWith(Kind::StartTlsNotOffered, QStringLiteral("The server greeted with PREAUTH before STARTTLS"));
      close();
      return false;
    }
    if (!startTls(connectTimeoutMs, tls)) {
      close();
      return false;
    }
  }
  // What the server said of itself before TLS is forgotten: login() asks again.
  secured_ = tls.security != Security::Plain;
  state_ = preauth ? State::Authenticated : State::NotAuthenticated;
  return true;
}

bool Imap4Client::authenticatePlain(const QByteArray& user, const QByteArray& password) {
  const QByteArray tag = "B" + QByteArray::number(++tagCounter_);
  if (!socket_.writeAll(tag + " AUTHENTICATE PLAIN\r\n")) {
    failFromSocket();
    return false;
  }
  bool sent = false;
  for (;;) {
    const auto r = readResponse();
    if (!r) {
      failWith(ConnectionFailure::Kind::Other, error_);
      return false;
    }
    if (r->text.startsWith('+')) {
      // RFC 4616: authorisation identity empty, then the user name and the password. A
      // second challenge is not part of PLAIN: cancelled at once (RFC 3501 6.2.2).
      const QByteArray response =
          sent ? QByteArray("*")
               : (QByteArray(1, '\0') + unquoted(user) + QByteArray(1, '\0') + unquoted(password)).toBase64();
      if (!socket_.writeAll(response + "\r\n")) {
        failFromSocket();
        return false;
      }
      sent = true;
      continue;
    }
    if (const auto s = imap::taggedStatus(r->text, tag)) {
      lastTagged_ = r->text;
      noteCapabilities(r->text);
      if (*s == Status::Ok) return true;
      failWith(ConnectionFailure::Kind::LoginRefused, serverWords(r->text));
      return false;
    }
  }
}

bool Imap4Client::login(const QByteArray& user, const QByteArray& password) {
  using Kind = ConnectionFailure::Kind;
  failure_ = ConnectionFailure();
  // The login method depends on what the server offers now; unknown, it is asked. A
  // server that cannot say (no CAPABILITY) gets LOGIN.
  if (!capsKnown_ && !capabilities() && !isConnected()) {
    failWith(socket_.failure().kind == Kind::Closed ? Kind::Closed : Kind::Other, error_);
    return false;
  }
  const bool loginDisabled = caps_.contains("LOGINDISABLED");
  const bool plainOffered = caps_.contains("AUTH=PLAIN");
  // What the server says of itself after the login is what counts from then on; until
  // it has said it, what it said before still guides how literals travel.
  capsKnown_ = false;
  if (loginDisabled) {
    // LOGIN must not be sent at all (RFC 3501 6.2.3). AUTHENTICATE PLAIN carries the
    // password as openly, so it too waits for TLS.
    if (!secured_) {
      failWith(Kind::LoginDisabled, QStringLiteral("The server refuses logins without TLS"));
      return false;
    }
    if (!plainOffered) {
      failWith(Kind::NoLoginMethod, QStringLiteral("LOGINDISABLED without AUTH=PLAIN"));
      return false;
    }
    if (authenticatePlain(user, password)) state_ = State::Authenticated;
    return state_ == State::Authenticated;
  }
  QList<Part> parts{Part{" LOGIN "}};
  const imap::Argument u = imap::encodeLoginValue(user);
  parts += (u.isLiteral || !u.quoted.isEmpty()) ? argument(u) : QList<Part>{Part{"\"\""}};
  if (!password.isEmpty()) {
    parts += Part{" "};
    parts += argument(imap::encodeLoginValue(password));
  }
  const auto status = run(parts);
  if (status && *status == Status::Ok) state_ = State::Authenticated;
  else if (status) failWith(Kind::LoginRefused, serverWords(lastTagged_));
  else failWith(Kind::Other, error_);
  return state_ == State::Authenticated;
}

bool Imap4Client::enableUtf8() {
  utf8Accept_ = false;
  if (!capsKnown_ && !capabilities()) return isConnected();
  if (!caps_.contains("UTF8=ACCEPT")) return true;
  QList<Response> untagged;
  const auto status = run({Part{" ENABLE UTF8=ACCEPT"}}, &untagged);
  if (!status) return false;
  for (const Response& r : untagged)
    if (r.text.toUpper().startsWith("* ENABLED ") && r.text.toUpper().split(' ').contains("UTF8=ACCEPT"))
      utf8Accept_ = true;
  return true;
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
  if (utf8Accept_ && headerHoldsEightBit(message)) {
    // Its UTF8 form (RFC 6855): a server may not alter such a header on the way in.
    parts += Part{" UTF8 ("};
    parts += Part{message, true, true};
    parts += Part{")"};
  } else {
    parts += Part{" "};
    parts += Part{message, true};
  }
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
  secured_ = false;
  reader_ = imap::ResponseReader();
  state_ = State::Disconnected;
  forgetCapabilities();
  utf8Accept_ = false;
}

}  // namespace brivelo
