// A TCP connection used blocking on the calling thread: connect with a time limit, and
// reads and writes that give up after a stretch of silence, when an answer trickles
// slower than any real connection, by an optional deadline for the whole exchange, or
// at once when a stop is requested. Nothing waits for ever. A read or write that fails
// leaves the stream out of step, so the connection is closed with it. TLS, from the
// first byte or started later, follows TlsPolicy.
#pragma once

#include "ConnectionFailure.h"
#include "StepWait.h"
#include "TlsPolicy.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QSslSocket;

namespace brivelo {

class BlockingSocket {
 public:
  // Silence that no live server keeps up in the middle of an exchange.
  static constexpr int kDefaultReplyTimeoutMs = 5 * 60 * 1000;
  // An exchange may take the reply timeout plus one second per this many bytes moved:
  // no real connection is slower, and a server that trickles cannot hold a run for ever.
  static constexpr qint64 kFloorBytesPerSecond = 1024;
  // How long an exchange that finishes what is done (DELE of a confirmed copy, QUIT,
  // LOGOUT) may still take once a stop was asked for.
  static constexpr int kStopGraceMs = 2000;

  BlockingSocket();
  ~BlockingSocket();
  BlockingSocket(const BlockingSocket&) = delete;
  BlockingSocket& operator=(const BlockingSocket&) = delete;

  void setReplyTimeout(int ms) { replyTimeoutMs_ = ms; }
  int replyTimeout() const { return replyTimeoutMs_; }
  // A flag owned by the caller; once it reads true, every wait ends and the connection
  // is closed (an exchange with grace still gets kStopGraceMs, see setGraceOnStop).
  void setStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
  // The exchanges from here on finish what is done: a stop leaves them kStopGraceMs, so
  // that a healthy server still applies them.
  void setGraceOnStop(bool grace) { graceOnStop_ = grace; }
  // A time by which the whole exchange is over: every later look-up, connect, handshake,
  // read and write gives up then, however the server trickles its bytes. Forever by default.
  void setDeadline(QDeadlineTimer deadline) { deadline_ = deadline; }

  // Look-up, connect, and the first answer (the greeting), all within timeoutMs
  // (0: no limit of ours for the connect; the greeting then gets the reply timeout).
  bool connectToHost(const QString& host, quint16 port, int timeoutMs);
  // The same with the TLS handshake before the greeting, all within timeoutMs.
  bool connectEncrypted(const QString& host, quint16 port, int timeoutMs, const TlsSettings& tls);
  // Starts TLS on the open connection (after STARTTLS or STLS). Refused when the server
  // sent anything after its go-ahead: such bytes would pass as protected, and are not.
  bool startEncryption(int timeoutMs, const TlsSettings& tls);
  bool isConnected();
  void close();
  // True when the last failure came from a stop request.
  bool stopped() const { return stopped_; }

  // One line up to and including its LF; false on silence, close, or a line longer
  // than maxLength.
  bool readLine(QByteArray* line, qsizetype maxLength);
  // Hands buffered bytes to `consume` until it says it is done (returns the bytes it used).
  template <class Consume>
  bool readUntil(Consume consume, std::function<bool()> done);
  // Writes `bytes`, then `tail`, as one stream: a large message goes out in pieces, so
  // that it is never copied whole into the socket's buffer, and the tail leaves with
  // its last piece. Each write begins a new exchange for the time limits.
  bool writeAll(const QByteArray& bytes, const QByteArray& tail = QByteArray());

  QString errorString() const { return error_; }
  // What went wrong last, for the detail shown to the user.
  const ConnectionFailure& failure() const { return failure_; }
  // The last read gave up because the server stayed silent.
  bool timedOut() const { return timedOut_; }

 private:
  bool fill();  // waits for more bytes into the buffer
  // The one wait of this class (see StepWait): until `done`, or until the socket
  // failed, the connection went, `left` (milliseconds) ran out or, with endsOnStop, a
  // stop was asked for.
  WaitEnd waitUntil(const std::function<bool()>& done, const std::function<qint64()>& left,
                    const std::function<bool(int)>& step, bool endsOnStop);
  // Look-up and connect by `connectBy`; the socket takes over the connected descriptor.
  bool connectSocket(const QString& host, quint16 port, QDeadlineTimer connectBy);
  bool handshake(QDeadlineTimer limit, const TlsSettings& tls);
  // The greeting is the first exchange: within what is left of the connect time.
  void beginGreeting(QDeadlineTimer connectBy, int timeoutMs);
  // Milliseconds the current wait may still last (<= 0: none), `since` its start.
  qint64 timeLeft(const QElapsedTimer& since);
  bool stopRequested() const { return stop_ && stop_->load(); }
  bool fail(ConnectionFailure::Kind kind, const QString& text);  // records, closes, returns false
  bool failStopped();
  void beginExchange(qint64 baseMs, bool growsWithBytes);

  std::unique_ptr<QSslSocket> socket_;
  QByteArray buffer_;
  qsizetype offset_ = 0;  // first unread byte of buffer_
  int replyTimeoutMs_ = kDefaultReplyTimeoutMs;
  const std::atomic<bool>* stop_ = nullptr;
  bool graceOnStop_ = false;
  bool stopped_ = false;
  // The current exchange: when it began, what it may take, the bytes it moved.
  QElapsedTimer exchange_;
  qint64 exchangeBaseMs_ = 0;
  bool exchangeGrows_ = true;
  qint64 exchangeBytes_ = 0;
  QDeadlineTimer deadline_{QDeadlineTimer::Forever};
  QString host_;  // the name asked for: what the server's certificate must name
  QString error_;
  ConnectionFailure failure_;
  bool timedOut_ = false;
  bool socketFailed_ = false;  // the socket reported an error other than a timeout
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
