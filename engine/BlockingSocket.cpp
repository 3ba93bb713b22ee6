#include "BlockingSocket.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <climits>

namespace brivelo {

BlockingSocket::BlockingSocket() = default;

BlockingSocket::~BlockingSocket() { close(); }

int BlockingSocket::waitMs(int limitMs) const {
  if (deadline_.isForever()) return limitMs > 0 ? limitMs : -1;
  const qint64 left = deadline_.remainingTime();
  if (left <= 0) return 0;
  return limitMs > 0 ? int(qMin<qint64>(left, limitMs)) : int(qMin<qint64>(left, INT_MAX));
}

bool BlockingSocket::connectToHost(const QString& host, quint16 port, int timeoutMs) {
  close();
  socket_ = std::make_unique<QTcpSocket>();
  socket_->setReadBufferSize(0);
  socket_->connectToHost(host, port);
  const int wait = waitMs(timeoutMs);
  if (wait == 0 || !socket_->waitForConnected(wait)) {
    error_ = wait == 0 ? QStringLiteral("No time left to connect") : socket_->errorString();
    socket_->abort();
    return false;
  }
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
  if (socket_->bytesAvailable() == 0) {
    if (socket_->state() != QAbstractSocket::ConnectedState) {
      error_ = QStringLiteral("The server closed the connection");
      return false;
    }
    const int wait = waitMs(replyTimeoutMs_);
    if (wait == 0 || !socket_->waitForReadyRead(wait)) {
      error_ = wait == 0 || socket_->error() == QAbstractSocket::SocketTimeoutError
                   ? QStringLiteral("The server did not answer")
                                                                        : socket_->errorString();
      return false;
    }
  }
  if (offset_ > 0) {
    buffer_.remove(0, offset_);
    offset_ = 0;
  }
  buffer_.append(socket_->readAll());
  return true;
}

bool BlockingSocket::readLine(QByteArray* line, qsizetype maxLength) {
  for (;;) {
    const qsizetype lf = buffer_.indexOf('\n', offset_);
    if (lf >= 0) {
      if (lf - offset_ > maxLength + 1) {
        error_ = QStringLiteral("Line too long");
        return false;
      }
      *line = buffer_.mid(offset_, lf + 1 - offset_);
      offset_ = lf + 1;
      return true;
    }
    if (buffer_.size() - offset_ > maxLength + 1) {
      error_ = QStringLiteral("Line too long");
      return false;
    }
    if (!fill()) return false;
  }
}

bool BlockingSocket::writeAll(const QByteArray& bytes, const QByteArray& tail) {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
    error_ = QStringLiteral("Not connected");
    return false;
  }
  constexpr qsizetype kPiece = 256 * 1024;
  auto drain = [this](qint64 below) {
    while (socket_->bytesToWrite() > below) {
      const int wait = waitMs(replyTimeoutMs_);
      if (wait == 0 || !socket_->waitForBytesWritten(wait)) {
        error_ = wait == 0 ? QStringLiteral("The server did not answer") : socket_->errorString();
        return false;
      }
    }
    return true;
  };
  qsizetype at = 0;
  while (bytes.size() - at > kPiece) {
    if (socket_->write(bytes.constData() + at, kPiece) != kPiece) {
      error_ = socket_->errorString();
      return false;
    }
    at += kPiece;
    if (!drain(kPiece)) return false;
  }
  const QByteArray last = bytes.mid(at) + tail;
  if (socket_->write(last) != last.size()) {
    error_ = socket_->errorString();
    return false;
  }
  return drain(0);
}

}  // namespace brivelo
