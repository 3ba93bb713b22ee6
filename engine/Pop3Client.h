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
  void setReplyTimeout(int ms) { socket_.setReplyTimeout(ms); }

  // Connects, reads the greeting and logs in with USER and PASS. A user name or
  // password holding CR or LF is refused before anything is sent. With TLS asked for,
  // USER and PASS travel only inside it: STLS (when CAPA lists it) or TLS from the start.
  bool connectAndLogin(const QString& host, quint16 port, const QByteArray& user, const QByteArray& password,
                       int connectTimeoutMs, const TlsSettings& tls = TlsSettings());
  std::optional<int> stat();
  // The reply text of "UIDL n" ("n identifier"); nullopt on -ERR or failure.
  std::optional<QByteArray> uidl(int n);
  // The message as received, dot-unstuffed, into *message (which is cleared first).
  bool retr(int n, QByteArray* message);
  // DELE n; with nextUidl, "UIDL nextUidl" travels in the same write, and the next
  // uidl(nextUidl) only reads its reply (a round trip saved per message).
  bool dele(int n, int nextUidl = 0);
  bool quit();

  bool isConnected() { return socket_.isConnected(); }
  void close() {
    socket_.close();
    pendingUidl_ = 0;
  }
  QString lastError() const { return error_; }
  // Why connectAndLogin failed.
  const ConnectionFailure& failure() const { return failure_; }

 private:
  // Sends one command line and reads its status line.
  std::optional<pop3::StatusLine> command(const QByteArray& line);
  std::optional<pop3::StatusLine> readStatus();
  // Reads and drops the reply of a UIDL sent ahead and not asked for after all.
  bool dropPending();
  // Reads the greeting; false (with the failure set) unless it is +OK.
  bool readGreeting();
  // CAPA, then STLS and the handshake; false when the server does not offer STLS.
  bool startTls(int connectTimeoutMs, const TlsSettings& tls);
  void failWith(ConnectionFailure::Kind kind, const QString& text);

  BlockingSocket socket_;
  int pendingUidl_ = 0;  // a UIDL sent ahead whose reply is still to be read
  QString error_;
  ConnectionFailure failure_;
};

}  // namespace brivelo
