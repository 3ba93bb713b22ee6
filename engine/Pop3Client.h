// A POP3 client (RFC 1939) for one session, used blocking on its caller's thread.
// Each command returns false when the server refused it, went silent or went away.
#pragma once

#include "BlockingSocket.h"
#include "Pop3Protocol.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace brivelo {

class Pop3Client {
 public:
  // Refused: -ERR with the session still up, a refusal of this one message or command.
  enum class Fetch { Ok, TooLarge, Refused, Failed };
  enum class Reply { Ok, Refused, Failed };

  void setReplyTimeout(int ms) { socket_.setReplyTimeout(ms); }
  void setMaxMessageSize(qsizetype bytes) { maxMessageSize_ = bytes; }
  // Every wait ends once *stop reads true (see BlockingSocket::setStopFlag).
  void setStopFlag(const std::atomic<bool>* stop) { socket_.setStopFlag(stop); }

  // Connects, reads the greeting, asks CAPA and logs in with USER and PASS (after UTF8
  // where CAPA lists it). A user name or password holding CR or LF is refused before
  // anything is sent. With TLS asked for, USER and PASS travel only inside it: STLS
  // (when CAPA lists it) or TLS from the start. A missing or refused greeting closes
  // the connection at once: there is no session to end.
  bool connectAndLogin(const QString& host, quint16 port, const QByteArray& user, const QByteArray& password,
                       int connectTimeoutMs, const TlsSettings& tls = TlsSettings());
  std::optional<int> stat();
  // The reply text of "UIDL n" ("n identifier"); nullopt on -ERR, failure, or a reply
  // about another message.
  std::optional<QByteArray> uidl(int n);
  // The message as received, dot-unstuffed, into *message (which is cleared first).
  // TooLarge: over the maximum size; read to its end, *message left empty.
  Fetch retr(int n, QByteArray* message);
  // The size of the last message retr() read, also when it was too large.
  qint64 lastMessageSize() const { return lastMessageSize_; }
  // LIST: the size of every message, by number (RFC 1939 counts it as the server does).
  std::optional<std::map<int, qint64>> list();
  // DELE n; with nextUidl, and when the server offers PIPELINING (CAPA at login),
  // "UIDL nextUidl" travels in the same write, and the next uidl(nextUidl) only reads
  // its reply (a round trip saved per message).
  Reply dele(int n, int nextUidl = 0);
  bool quit();
  // The least time between two logins that the server asked for (RFC 2449 LOGIN-DELAY),
  // 0 when none; known once logged in.
  int loginDelaySeconds() const { return loginDelaySeconds_; }

  bool isConnected() { return socket_.isConnected(); }
  void close() {
    socket_.close();
    pendingUidl_ = 0;
  }
  // The server's words of the last refusal ("-ERR …"), or why the last exchange failed.
  QString lastError() const { return error_; }
  // Why connectAndLogin failed.
  const ConnectionFailure& failure() const { return failure_; }

 private:
  // Sends one command line and reads its status line.
  std::optional<pop3::StatusLine> command(const QByteArray& line);
  std::optional<pop3::StatusLine> readStatus();
  // Reads and drops the reply of a UIDL sent ahead and not asked for after all.
  bool dropPending();
  // CAPA and its answer; nullopt when the exchange failed, an empty answer on -ERR.
  std::optional<QByteArray> capabilities();
  // Reads the greeting; false (with the failure set) unless it is +OK.
  bool readGreeting();
  // CAPA, then STLS and the handshake; false when the server does not offer STLS.
  bool startTls(int connectTimeoutMs, const TlsSettings& tls);
  void failWith(ConnectionFailure::Kind kind, const QString& text);
  void learnCapabilities(const QByteArray& answer);

  BlockingSocket socket_;
  int pendingUidl_ = 0;  // a UIDL sent ahead whose reply is still to be read
  QByteArray capa_;  // the last CAPA answer of this session, inside TLS when there is TLS
  int loginDelaySeconds_ = 0;
  bool loginDelayPerUser_ = false;
  qint64 lastMessageSize_ = 0;
  qsizetype maxMessageSize_ = pop3::kMaxMessageSize;
  QString error_;
  ConnectionFailure failure_;
};

}  // namespace brivelo
