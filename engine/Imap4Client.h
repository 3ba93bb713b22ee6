// An IMAP4 client (RFC 3501) for one session, used blocking on its caller's thread:
// greeting, STARTTLS, LOGIN (or AUTHENTICATE PLAIN), SELECT, APPEND, LIST and LOGOUT,
// each returning false when the server refused it, went silent or went away.
#pragma once

#include "BlockingSocket.h"
#include "ImapProtocol.h"

#include <QStringList>
#include <optional>

namespace brivelo {

class Imap4Client {
 public:
  enum class State { Disconnected, NotAuthenticated, Authenticated };
  enum class Store { Ok, RefusedForMessage, Failed };

  void setReplyTimeout(int ms) { socket_.setReplyTimeout(ms); }
  // Every wait ends once *stop reads true (see BlockingSocket::setStopFlag).
  void setStopFlag(const std::atomic<bool>* stop) { socket_.setStopFlag(stop); }
  // Every step after this gives up by `deadline` (BlockingSocket::setDeadline).
  void setDeadline(QDeadlineTimer deadline) { socket_.setDeadline(deadline); }

  // Connects and reads the greeting: OK leaves the session to be logged in, PREAUTH
  // authenticated already. False for anything else; the connection is then closed at
  // once, as there is no session to log out of. With TLS asked for, the session is
  // protected before this returns true: STARTTLS (when CAPABILITY lists it) or TLS from
  // the first byte; a PREAUTH greeting before STARTTLS is refused.
  bool connectToHost(const QString& host, quint16 port, int connectTimeoutMs, const TlsSettings& tls = TlsSettings());
  // LOGIN with the user name and, when not empty, the password, once the server's
  // capabilities are known (asked for when the greeting did not tell them). Where they
  // list LOGINDISABLED, LOGIN is never sent: on a TLS session that offers AUTH=PLAIN,
  // AUTHENTICATE PLAIN instead; otherwise the login fails, saying what to choose.
  bool login(const QByteArray& user, const QByteArray& password);
  // Once authenticated, before SELECT: where the server offers UTF8=ACCEPT (RFC 6855),
  // ENABLE it, so that append() sends messages with 8-bit headers in their UTF8 form
  // and the server stores them unaltered. False only when the connection failed.
  bool enableUtf8();
  bool select(const QString& mailbox);
  // Sends the message as a literal: a non-synchronising one when the server offers
  // LITERAL+ (RFC 7888), else a synchronising one, and nothing is sent after a refusal.
  // RefusedForMessage: a NO whose response code names this message rather than the
  // session or the account (too big, over a limit, unparsable); the server's text is
  // then in lastRefusal().
  Store append(const QString& mailbox, const QByteArray& message);
  QString lastRefusal() const { return refusal_; }
  // The server's words on the last command ("NO …" after the tag), or why the exchange failed.
  QString lastReply() const;
  // The names of all mailboxes (LIST "" *), decoded; nullopt unless the server said OK.
  std::optional<QStringList> list();
  bool logout();

  State state() const { return state_; }
  bool isConnected() { return socket_.isConnected(); }
  void close();
  QString lastError() const { return error_; }
  // Why connectToHost or login failed.
  const ConnectionFailure& failure() const { return failure_; }

 private:
  struct Part {
    QByteArray bytes;
    bool literal = false;
    bool literal8 = false;  // "~{n}": may hold any byte (RFC 3516, RFC 6855)
  };
  std::optional<imap::Status> run(const QList<Part>& parts, QList<imap::Response>* untagged = nullptr);
  std::optional<imap::Response> readResponse();
  static QList<Part> argument(const imap::Argument& a);
  std::optional<QList<QByteArray>> capabilities();
  bool startTls(int connectTimeoutMs, const TlsSettings& tls);
  bool authenticatePlain(const QByteArray& user, const QByteArray& password);
  void failWith(ConnectionFailure::Kind kind, const QString& text);
  void failFromSocket();

  // Capabilities come from a CAPABILITY response or a code at the start of a status
  // response's text, and only count for the state and protection they were told in.
  void noteCapabilities(const QByteArray& text);
  void forgetCapabilities();

  BlockingSocket socket_;
  imap::ResponseReader reader_;
  State state_ = State::Disconnected;
  // LITERAL+ as the server last announced it; what it said before TLS does not count.
  bool literalPlus_ = false;
  QList<QByteArray> caps_;
  bool capsKnown_ = false;
  bool utf8Accept_ = false;  // ENABLE UTF8=ACCEPT took effect
  QString refusal_;
  quint32 tagCounter_ = 0;
  bool secured_ = false;
  QByteArray lastTagged_;  // the last tagged completion, as the server wrote it
  QString error_;
  ConnectionFailure failure_;
};

}  // namespace brivelo
