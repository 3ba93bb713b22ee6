// An IMAP4 client (RFC 3501) for one session, used blocking on its caller's thread:
// greeting, LOGIN, SELECT, APPEND, LIST and LOGOUT, each returning false when the
// server refused it, went silent or went away.
#pragma once

#include "BlockingSocket.h"
#include "ImapProtocol.h"

#include <QStringList>
#include <optional>

namespace brivelo {

class Imap4Client {
 public:
  enum class State { Disconnected, NotAuthenticated, Authenticated };

  void setReplyTimeout(int ms) { socket_.setReplyTimeout(ms); }
  // Every step after this gives up by `deadline` (BlockingSocket::setDeadline).
  void setDeadline(QDeadlineTimer deadline) { socket_.setDeadline(deadline); }

  // Connects and reads the greeting: OK leaves the session to be logged in, PREAUTH
  // authenticated already. False for anything else.
  bool connectToHost(const QString& host, quint16 port, int connectTimeoutMs);
  // LOGIN with the user name and, when not empty, the password.
  bool login(const QByteArray& user, const QByteArray& password);
  bool select(const QString& mailbox);
  // Sends the message as a synchronising literal; nothing is sent after a refusal.
  bool append(const QString& mailbox, const QByteArray& message);
  // The names of all mailboxes (LIST "" *), decoded; nullopt unless the server said OK.
  std::optional<QStringList> list();
  bool logout();

  State state() const { return state_; }
  bool isConnected() { return socket_.isConnected(); }
  void close();
  QString lastError() const { return error_; }

 private:
  struct Part {
    QByteArray bytes;
    bool literal = false;
  };
  std::optional<imap::Status> run(const QList<Part>& parts, QList<imap::Response>* untagged = nullptr);
  std::optional<imap::Response> readResponse();
  static QList<Part> argument(const imap::Argument& a);

  BlockingSocket socket_;
  imap::ResponseReader reader_;
  State state_ = State::Disconnected;
  quint32 tagCounter_ = 0;
  QString error_;
};

}  // namespace brivelo
