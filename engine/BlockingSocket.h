// A TCP connection used blocking on the calling thread: connect with a time limit, and
// reads and writes that give up after a stretch of silence. Nothing waits for ever.
// TLS, from the first byte or started later, follows TlsPolicy.
#pragma once

#include "ConnectionFailure.h"
#include "TlsPolicy.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <functional>
#include <memory>

class QSslSocket;

namespace brivelo {

class BlockingSocket {
 public:
  // Silence that no live server keeps up in the middle of an exchange.
  static constexpr int kDefaultReplyTimeoutMs = 5 * 60 * 1000;

  BlockingSocket();
  ~BlockingSocket();
  BlockingSocket(const BlockingSocket&) = delete;
  BlockingSocket& operator=(const BlockingSocket&) = delete;

  void setReplyTimeout(int ms) { replyTimeoutMs_ = ms; }
  int replyTimeout() const { return replyTimeoutMs_; }
  // A time by which the whole exchange is over: every later connect, read and write
  // gives up then, however the server trickles its bytes. Forever by default.
  void setDeadline(QDeadlineTimer deadline) { deadline_ = deadline; }

  // timeoutMs 0: no limit of ours (the system's own still applies).
  bool connectToHost(const QString& host, quint16 port, int timeoutMs);
  // Connects and completes the TLS handshake, both within timeoutMs.
  bool connectEncrypted(const QString& host, quint16 port, int timeoutMs, const TlsSettings& tls);
  // Starts TLS on the open connection (after STARTTLS or STLS). Refused when the server
  // sent anything after its go-ahead: such bytes would pass as protected, and are not.
  bool startEncryption(int timeoutMs, const TlsSettings& tls);
  bool isConnected();
  void close();

  // One line up to and including its LF; false on silence, close, or a line longer
  // than maxLength.
  bool readLine(QByteArray* line, qsizetype maxLength);
  // Hands buffered bytes to `consume` until it says it is done (returns the bytes it used).
  template <class Consume>
  bool readUntil(Consume consume, std::function<bool()> done);
  // Writes `bytes`, then `tail`, as one stream: a large message goes out in pieces, so
  // that it is never copied whole into the socket's buffer, and the tail leaves with
  // its last piece.
  bool writeAll(const QByteArray& bytes, const QByteArray& tail = QByteArray());

  QString errorString() const { return error_; }
  // What went wrong last, for the detail shown to the user.
  const ConnectionFailure& failure() const { return failure_; }
  // The last read gave up because the server stayed silent.
  bool timedOut() const { return timedOut_; }

 private:
  bool fill();  // waits for more bytes into the buffer
  void newSocket();
  bool handshake(QDeadlineTimer deadline, const QString& host, const TlsSettings& tls);
  void fail(ConnectionFailure::Kind kind, const QString& text);
  // The wait allowed for one step: `limitMs` (0 or less: none), cut to the deadline;
  // 0 once the deadline has passed.
  int waitMs(int limitMs) const;

  std::unique_ptr<QSslSocket> socket_;
  QByteArray buffer_;
  qsizetype offset_ = 0;  // first unread byte of buffer_
  int replyTimeoutMs_ = kDefaultReplyTimeoutMs;
  QDeadlineTimer deadline_{QDeadlineTimer::Forever};
  QString error_;
  ConnectionFailure failure_;
  bool timedOut_ = false;
};

template <class Consume>
bool BlockingSocket::readUntil(Consume consume, std::function<bool()> done) {
  for (;;) {
    if (offset_ < buffer_.size()) {
      offset_ += consume(buffer_.constData() + offset_, buffer_.size() - offset_);
      if (offset_ >= buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
      }
    }
    if (done()) return true;
    if (!fill()) return false;
  }
}

}  // namespace brivelo
