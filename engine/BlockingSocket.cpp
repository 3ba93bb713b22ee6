#include "BlockingSocket.h"

#include "TcpConnector.h"

#include <QTcpSocket>

namespace brivelo {

BlockingSocket::BlockingSocket() = default;

BlockingSocket::~BlockingSocket() { close(); }

void BlockingSocket::beginExchange(qint64 baseMs, bool growsWithBytes) {
  exchange_.start();
  exchangeBaseMs_ = baseMs;
  exchangeGrows_ = growsWithBytes;
  exchangeBytes_ = 0;
}

qint64 BlockingSocket::timeLeft(const QElapsedTimer& since) {
  qint64 budget = exchangeBaseMs_;
  if (exchangeGrows_) budget += exchangeBytes_ * 1000 / kFloorBytesPerSecond;
  qint64 left = qMin<qint64>(replyTimeoutMs_ - since.elapsed(), budget - exchange_.elapsed());
  if (stopRequested()) left = qMin<qint64>(left, kStopGraceMs - exchange_.elapsed());
  return left;
}

bool BlockingSocket::fail(const QString& error) {
  error_ = error;
  close();
  return false;
}

bool BlockingSocket::connectToHost(const QString& host, quint16 port, int timeoutMs) {
  close();
  stopped_ = false;
  graceOnStop_ = false;
  const QDeadlineTimer deadline = timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever);
  const net::Connected connected = net::connectTcp(host, port, deadline, stop_);
  if (connected.descriptor < 0) {
    stopped_ = connected.stopped;
    error_ = connected.error;
    return false;
  }
  socket_ = std::make_unique<QTcpSocket>();
  socket_->setReadBufferSize(0);
  if (!socket_->setSocketDescriptor(connected.descriptor)) return fail(socket_->errorString());
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // The greeting comes within what is left of the connect time, however it trickles.
  beginExchange(timeoutMs > 0 ? qMax<qint64>(deadline.remainingTime(), 1) : replyTimeoutMs_, timeoutMs <= 0);
  return true;
}

bool BlockingSocket::isConnected() {
  if (!socket_) return false;
  // Lets the socket notice a peer that has gone since we last looked.
  if (socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0)
    socket_->waitForReadyRead(0);
  return socket_->state() == QAbstractSocket::ConnectedState;
}

void BlockingSocket::close() {
  buffer_.clear();
  offset_ = 0;
  if (!socket_) return;
  socket_->abort();
  socket_.reset();
}

bool BlockingSocket::fill() {
  if (!socket_) {
    error_ = QStringLiteral("Not connected");
    return false;
  }
  QElapsedTimer waiting;
  waiting.start();
  while (socket_->bytesAvailable() == 0) {
    if (socket_->state() != QAbstractSocket::ConnectedState)
      return fail(QStringLiteral("The server closed the connection"));
    if (stopRequested() && !graceOnStop_) {
      stopped_ = true;
      return fail(QStringLiteral("Stopped"));
    }
    const qint64 left = timeLeft(waiting);
    if (left <= 0)
      return fail(waiting.elapsed() >= replyTimeoutMs_ ? QStringLiteral("The server did not answer")
                                                       : QStringLiteral("The server answers too slowly"));
    if (!socket_->waitForReadyRead(int(qMin<qint64>(left, net::kStopCheckMs))) &&
        socket_->error() != QAbstractSocket::SocketTimeoutError && socket_->bytesAvailable() == 0)
      return fail(socket_->errorString());
  }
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
    const qsizetype lf = buffer_.indexOf('\n', offset_);
    if (lf >= 0) {
      if (lf - offset_ > maxLength + 1) return fail(QStringLiteral("Line too long"));
      *line = buffer_.mid(offset_, lf + 1 - offset_);
      offset_ = lf + 1;
      return true;
    }
    if (buffer_.size() - offset_ > maxLength + 1) return fail(QStringLiteral("Line too long"));
    if (!fill()) return false;
  }
}

bool BlockingSocket::writeAll(const QByteArray& bytes, const QByteArray& tail) {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
    error_ = QStringLiteral("Not connected");
    return false;
  }
  beginExchange(replyTimeoutMs_, true);
  constexpr qsizetype kPiece = 256 * 1024;
  auto drain = [this](qint64 below) {
    QElapsedTimer waiting;
    waiting.start();
    while (socket_->bytesToWrite() > below) {
      if (stopRequested() && !graceOnStop_) {
        stopped_ = true;
        return fail(QStringLiteral("Stopped"));
      }
      const qint64 left = timeLeft(waiting);
      if (left <= 0) return fail(QStringLiteral("The server does not take what is sent"));
      const qint64 before = socket_->bytesToWrite();
      if (!socket_->waitForBytesWritten(int(qMin<qint64>(left, net::kStopCheckMs))) &&
          socket_->error() != QAbstractSocket::SocketTimeoutError)
        return fail(socket_->errorString());
      if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return fail(QStringLiteral("The server closed the connection"));
      const qint64 moved = before - socket_->bytesToWrite();
      if (moved > 0) {
        exchangeBytes_ += moved;
        waiting.restart();
      }
    }
    return true;
  };
  qsizetype at = 0;
  while (bytes.size() - at > kPiece) {
    if (socket_->write(bytes.constData() + at, kPiece) != kPiece) return fail(socket_->errorString());
    at += kPiece;
    if (!drain(kPiece)) return false;
  }
  const QByteArray last = bytes.mid(at) + tail;
  if (socket_->write(last) != last.size()) return fail(socket_->errorString());
  return drain(0);
}

}  // namespace brivelo
