/*
 * Implements the blocking connection: connectSocket connects through net::connectTcp and hands the
 * descriptor to a QSslSocket, and handshake, fill and writeAll all wait through waitUntil in short
 * steps so that a stop flag is seen. Time limits belong to an exchange: beginExchange records a
 * base and whether moved bytes extend it, and timeLeft combines that with the reply timeout, the
 * overall deadline and the stop grace. Every failure goes through fail, which records kind and
 * text and closes the socket, so a caller must reconnect after any false return. Reads keep
 * buffer_ with offset_ marking the first unread byte.
 */
#include "BlockingSocket.h"

#include "TcpConnector.h"
#include "StepWait.h"

#include <QSslSocket>

#include <unistd.h>

namespace brivelo {

using Kind = ConnectionFailure::Kind;

BlockingSocket::BlockingSocket() = default;

BlockingSocket::~BlockingSocket() { close(); }

// Resetting exchangeBytes_ keeps bytes moved in an earlier exchange from lengthening this one.
void BlockingSocket::beginExchange(qint64 baseMs, bool growsWithBytes) {
  exchange_.start();
  exchangeBaseMs_ = baseMs;
  exchangeGrows_ = growsWithBytes;
  exchangeBytes_ = 0;
}

// Returns the smallest limit in force. Example: base 300000 ms, growing, 2048000 bytes moved gives
// 300000 + 2048000*1000/1024 = 2300000 ms, minus the exchange's elapsed time; a negative result
// means no time is left.
qint64 BlockingSocket::timeLeft(const QElapsedTimer& since) {
  qint64 budget = exchangeBaseMs_;
  if (exchangeGrows_) budget += exchangeBytes_ * 1000 / kFloorBytesPerSecond;
  qint64 left = budget - exchange_.elapsed();
  // A reply timeout of 0 or less leaves silence unlimited; it counts from `since`, the start of
  // this wait, not from the exchange's start.
  if (replyTimeoutMs_ > 0) left = qMin<qint64>(left, replyTimeoutMs_ - since.elapsed());
  if (!deadline_.isForever()) left = qMin<qint64>(left, deadline_.remainingTime());
  // Waits that ignore the stop flag (grace) still end kStopGraceMs after the exchange began once a
  // stop is asked for.
  if (stopRequested()) left = qMin<qint64>(left, kStopGraceMs - exchange_.elapsed());
  return left;
}

// failure_ is reset first, so certificate, errors and host from an earlier Untrusted failure do
// not linger.
bool BlockingSocket::fail(ConnectionFailure::Kind kind, const QString& text) {
  failure_ = ConnectionFailure();
  failure_.kind = kind;
  failure_.text = text;
  error_ = text;
  close();
  return false;
}

// fail leaves stopped_ untouched, so stopped() reports this failure as a stop.
bool BlockingSocket::failStopped() {
  stopped_ = true;
  return fail(Kind::Other, QStringLiteral("Stopped"));
}

// Clears every per-connection flag before connecting, so a result from the previous connection
// cannot leak into this one.
bool BlockingSocket::connectSocket(const QString& host, quint16 port, QDeadlineTimer connectBy) {
  close();
  failure_ = ConnectionFailure();
  error_.clear();
  timedOut_ = false;
  stopped_ = false;
  graceOnStop_ = false;
  host_ = host;
  // The whole exchange's deadline bounds the connect too.
  if (!deadline_.isForever() && (connectBy.isForever() || deadline_ < connectBy)) connectBy = deadline_;
  // On failure the connector's kind is kept, with None turned into Other so that failed() is true.
  const net::Connected connected = net::connectTcp(host, port, connectBy, stop_);
  if (connected.descriptor < 0) {
    stopped_ = connected.stopped;
    return fail(connected.kind == Kind::None ? Kind::Other : connected.kind, connected.error);
  }
  socket_ = std::make_unique<QSslSocket>();
  // Cleared before the handler below is connected, so only errors of this socket set it.
  socketFailed_ = false;
  // A wait that merely ran out of time leaves error() as it was, which may be anything
  // from an earlier moment: only an error reported as it happens means a failure.
  QObject::connect(socket_.get(), &QAbstractSocket::errorOccurred, [this](QAbstractSocket::SocketError e) {
    if (e != QAbstractSocket::SocketTimeoutError) socketFailed_ = true;
  });
  // 0 lets Qt's buffer grow without bound; readLine's maxLength is what limits a line.
  socket_->setReadBufferSize(0);
  // If the socket refuses the descriptor, it is closed here, since nothing else owns it.
  if (!socket_->setSocketDescriptor(connected.descriptor)) {
    ::close(int(connected.descriptor));
    return fail(Kind::Other, socket_->errorString());
  }
  // Disables Nagle's algorithm, so a short command leaves at once.
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  return true;
}

// Example: timeoutMs 30000 and a connect that took 12000 ms give the greeting 18000 ms, not
// growing with bytes; with no timeout it gets the reply timeout, growing.
void BlockingSocket::beginGreeting(QDeadlineTimer connectBy, int timeoutMs) {
  // The greeting comes within what is left of the connect time, however it trickles.
  beginExchange(timeoutMs > 0 ? qMax<qint64>(connectBy.remainingTime(), 1) : replyTimeoutMs_, timeoutMs <= 0);
}

bool BlockingSocket::connectToHost(const QString& host, quint16 port, int timeoutMs) {
  // timeoutMs 0 or less gives no connect limit of ours; connectSocket still cuts it to deadline_.
  const QDeadlineTimer connectBy = timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever);
  if (!connectSocket(host, port, connectBy)) return false;
  beginGreeting(connectBy, timeoutMs);
  return true;
}

bool BlockingSocket::connectEncrypted(const QString& host, quint16 port, int timeoutMs, const TlsSettings& tls) {
  const QDeadlineTimer connectBy = timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever);
  if (!connectSocket(host, port, connectBy)) return false;
  // A descriptor taken over starts unencrypted: the handshake begins here, checked
  // against the name asked for.
  if (!handshake(connectBy, tls)) return false;
  beginGreeting(connectBy, timeoutMs);
  return true;
}

bool BlockingSocket::startEncryption(int timeoutMs, const TlsSettings& tls) {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
    return fail(Kind::Closed, QStringLiteral("The server closed the connection"));
  // Checks both this class's buffer and bytes still held by the socket.
  if (offset_ < buffer_.size() || socket_->bytesAvailable() > 0)
    return fail(Kind::TlsHandshake, QStringLiteral("the server sent data before TLS started"));
  return handshake(timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever), tls);
}

bool BlockingSocket::handshake(QDeadlineTimer limit, const TlsSettings& tls) {
  // Checked before touching the socket's TLS configuration.
  if (!QSslSocket::supportsSsl()) return fail(Kind::TlsHandshake, QStringLiteral("TLS is not available on this system"));
  const TlsPolicy policy(tls);
  socket_->setSslConfiguration(policy.configuration());
  // The certificate is checked against the name the caller asked for.
  socket_->setPeerVerifyName(host_);
  // Filled only by the sslErrors handler; left empty, verification did not fail.
  QList<QSslError> refused;
  QSslCertificate presented;
  // The one place where a failed verification may be overruled: by the pin, after a look.
  const auto watch = QObject::connect(socket_.get(), &QSslSocket::sslErrors, [&](const QList<QSslError>& errors) {
    // The handler captures locals by reference, so it must be disconnected before this function
    // returns.
    presented = socket_->peerCertificate();
    if (policy.acceptsDespiteErrors(presented))
      socket_->ignoreSslErrors();
    else
      refused = errors;
  });
  // The handshake's own limit (the reply timeout when there is none), cut to the whole
  // exchange's deadline; waited for in short steps, so that a stop ends it.
  if (limit.isForever() && replyTimeoutMs_ > 0) limit = QDeadlineTimer(replyTimeoutMs_);
  if (!deadline_.isForever() && (limit.isForever() || deadline_ < limit)) limit = deadline_;
  // Only a socket still unencrypted is told to start, so a started handshake is not begun twice.
  if (socket_->mode() == QSslSocket::UnencryptedMode) socket_->startClientEncryption();
  // With a forever limit the left-time lambda always returns kStopCheckMs, so only the stop flag,
  // a failure or a close ends the wait.
  const WaitEnd end = waitUntil([this] { return socket_->isEncrypted(); },
                                [&] { return limit.isForever() ? qint64(net::kStopCheckMs) : limit.remainingTime(); },
                                [this](int ms) { return socket_->waitForEncrypted(ms); }, true);
  QObject::disconnect(watch);
  if (end == WaitEnd::Done) return true;
  if (end == WaitEnd::Stopped) return failStopped();
  // Checked before the timeout so a refused certificate reports Untrusted; fail resets failure_,
  // so the details are set after it.
  if (!refused.isEmpty()) {
    const QString text = socket_->errorString();
    fail(Kind::Untrusted, text);
    failure_.certificate = presented;
    failure_.errors = refused;
    failure_.host = host_;
    return false;
  }
  if (end == WaitEnd::TimedOut) {
    timedOut_ = true;
    return fail(Kind::TlsHandshake, QStringLiteral("no answer within the timeout"));
  }
  // Qt's text carries OpenSSL's reason; a socket that reported nothing gets words of ours.
  if (!socketFailed_ || socket_->error() == QAbstractSocket::UnknownSocketError)
    return fail(Kind::TlsHandshake, QStringLiteral("the server closed the connection during the handshake"));
  return fail(Kind::TlsHandshake, socket_->errorString());
}

// The step's return value is dropped; whether the wait ended is judged only by done, failed,
// connected, stopped and left.
WaitEnd BlockingSocket::waitUntil(const std::function<bool()>& done, const std::function<qint64()>& left,
                                  const std::function<bool(int)>& step, bool endsOnStop) {
  StepWait wait;
  wait.done = done;
  wait.failed = [this] { return socketFailed_; };
  wait.connected = [this] { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; };
  if (endsOnStop) wait.stopped = [this] { return stopRequested(); };
  wait.left = left;
  // Capturing step by reference holds because waitInSteps returns before this function does.
  wait.step = [&step](int ms) { step(ms); };
  wait.longestStepMs = net::kStopCheckMs;
  return waitInSteps(wait);
}

// A zero wait lets the socket process pending events, so a peer's close shows in state().
bool BlockingSocket::isConnected() {
  if (!socket_) return false;
  // Lets the socket notice a peer that has gone since we last looked.
  if (socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0)
    socket_->waitForReadyRead(0);
  return socket_->state() == QAbstractSocket::ConnectedState;
}

// The buffer is cleared even without a socket, so no stale bytes survive into the next connection.
void BlockingSocket::close() {
  buffer_.clear();
  offset_ = 0;
  if (!socket_) return;
  socket_->abort();
  socket_.reset();
}

bool BlockingSocket::fill() {
  timedOut_ = false;
  if (!socket_) return fail(Kind::Closed, QStringLiteral("Not connected"));
  QElapsedTimer waiting;
  waiting.start();
  const WaitEnd end = waitUntil([this] { return socket_->bytesAvailable() > 0; }, [&] { return timeLeft(waiting); },
                                [this](int ms) { return socket_->waitForReadyRead(ms); }, !graceOnStop_);
  switch (end) {
    case WaitEnd::Done: break;
    case WaitEnd::Stopped: return failStopped();
    case WaitEnd::Closed: return fail(Kind::Closed, QStringLiteral("The server closed the connection"));
    case WaitEnd::Failed:
      // An error on a socket still connected is Other; otherwise the connection is gone and it is
      // Closed.
      return fail(socket_->state() == QAbstractSocket::ConnectedState ? Kind::Other : Kind::Closed,
                  socket_->errorString());
    case WaitEnd::TimedOut:
      timedOut_ = true;
      // Silence for the whole reply timeout, or the deadline, means no answer; otherwise the
      // exchange's byte-based budget ran out first.
      return fail(Kind::Other, waiting.elapsed() >= replyTimeoutMs_ || deadline_.hasExpired()
                                   ? QStringLiteral("The server did not answer")
                                   : QStringLiteral("The server answers too slowly"));
  }
  // Read bytes are dropped only here, before appending, so the buffer does not keep growing with
  // consumed data.
  if (offset_ > 0) {
    buffer_.remove(0, offset_);
    offset_ = 0;
  }
  const QByteArray received = socket_->readAll();
  exchangeBytes_ += received.size();
  buffer_.append(received);
  return true;
}

bool BlockingSocket::readLine(QByteArray* line, qsizetype maxLength) {
  for (;;) {
    // Search starts at offset_, so bytes already returned are not scanned again.
    const qsizetype lf = buffer_.indexOf('\n', offset_);
    if (lf >= 0) {
      // More than maxLength+1 bytes before the LF fail: with maxLength 998, 999 bytes pass and
      // 1000 fail.
      if (lf - offset_ > maxLength + 1) return fail(Kind::Other, QStringLiteral("Line too long"));
      *line = buffer_.mid(offset_, lf + 1 - offset_);
      offset_ = lf + 1;
      return true;
    }
    // The same bound on data still without an LF, so a server cannot grow the buffer without end.
    if (buffer_.size() - offset_ > maxLength + 1) return fail(Kind::Other, QStringLiteral("Line too long"));
    if (!fill()) return false;
  }
}

bool BlockingSocket::writeAll(const QByteArray& bytes, const QByteArray& tail) {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
    return fail(Kind::Closed, QStringLiteral("Not connected"));
  // Each write is a new exchange whose budget grows with the bytes that leave.
  beginExchange(replyTimeoutMs_, true);
  constexpr qsizetype kPiece = 256 * 1024;
  auto drain = [this](qint64 below) {
    QElapsedTimer waiting;
    waiting.start();
    const WaitEnd end = waitUntil([&] { return socket_->bytesToWrite() <= below; }, [&] { return timeLeft(waiting); },
                                  [&](int ms) {
                                    // Progress is measured around each step; any bytes moved
                                    // extend the budget and restart the silence clock.
                                    const qint64 before = socket_->bytesToWrite();
                                    const bool wrote = socket_->waitForBytesWritten(ms);
                                    const qint64 moved = before - socket_->bytesToWrite();
                                    if (moved > 0) {
                                      exchangeBytes_ += moved;
                                      waiting.restart();
                                    }
                                    return wrote;
                                  },
                                  !graceOnStop_);
    switch (end) {
      case WaitEnd::Done: return true;
      case WaitEnd::Stopped: return failStopped();
      case WaitEnd::Closed: return fail(Kind::Closed, QStringLiteral("The server closed the connection"));
      case WaitEnd::Failed:
        return fail(socket_->state() == QAbstractSocket::ConnectedState ? Kind::Other : Kind::Closed,
                    socket_->errorString());
      case WaitEnd::TimedOut:
        timedOut_ = true;
        return fail(Kind::Other, QStringLiteral("The server does not take what is sent"));
    }
    return false;
  };
  qsizetype at = 0;
  // Example: 614400 bytes: pieces at 0 and 262144 go out, each drained first; the last 90112 bytes
  // leave with the tail.
  while (bytes.size() - at > kPiece) {
    if (socket_->write(bytes.constData() + at, kPiece) != kPiece) return fail(Kind::Other, socket_->errorString());
    at += kPiece;
    // Draining down to one piece lets the next be written while that one still leaves, so at most
    // about two pieces are queued.
    if (!drain(kPiece)) return false;
  }
  const QByteArray last = bytes.mid(at) + tail;
  if (socket_->write(last) != last.size()) return fail(Kind::Other, socket_->errorString());
  // The final drain to 0 returns only once every byte has left the socket's buffer.
  return drain(0);
}

}  // namespace brivelo
