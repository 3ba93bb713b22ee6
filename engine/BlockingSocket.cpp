#include "BlockingSocket.h"

#include <QDeadlineTimer>
#include <QSslSocket>

#include <algorithm>

#include <climits>

namespace brivelo {

namespace {

using Kind = ConnectionFailure::Kind;

int msLeft(const QDeadlineTimer& deadline, int otherwise) {
  if (deadline.isForever()) return otherwise;
  return int(std::max<qint64>(0, deadline.remainingTime()));
}

}  // namespace

BlockingSocket::BlockingSocket() = default;

BlockingSocket::~BlockingSocket() { close(); }

void BlockingSocket::fail(ConnectionFailure::Kind kind, const QString& text) {
  failure_ = ConnectionFailure();
  failure_.kind = kind;
  failure_.text = text;
  error_ = text;
}

int BlockingSocket::waitMs(int limitMs) const {
  if (deadline_.isForever()) return limitMs > 0 ? limitMs : -1;
  const qint64 left = deadline_.remainingTime();
  if (left <= 0) return 0;
  return limitMs > 0 ? int(qMin<qint64>(left, limitMs)) : int(qMin<qint64>(left, INT_MAX));
}

void BlockingSocket::newSocket() {
  close();
  failure_ = ConnectionFailure();
  socket_ = std::make_unique<QSslSocket>();
  socket_->setReadBufferSize(0);
}

bool BlockingSocket::connectToHost(const QString& host, quint16 port, int timeoutMs) {
  newSocket();
  socket_->connectToHost(host, port);
  const int wait = waitMs(timeoutMs);
  if (wait == 0 || !socket_->waitForConnected(wait)) {
    const auto error = socket_->error();
    if (wait == 0)
      fail(Kind::ConnectTimeout, QStringLiteral("No time left to connect"));
    else
      fail(error == QAbstractSocket::HostNotFoundError         ? Kind::HostNotFound
           : error == QAbstractSocket::ConnectionRefusedError  ? Kind::Refused
           : error == QAbstractSocket::SocketTimeoutError      ? Kind::ConnectTimeout
                                                               : Kind::Other,
           socket_->errorString());
    socket_->abort();
    return false;
  }
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  return true;
}

bool BlockingSocket::connectEncrypted(const QString& host, quint16 port, int timeoutMs, const TlsSettings& tls) {
  const QDeadlineTimer deadline = timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever);
  if (!connectToHost(host, port, timeoutMs)) return false;
  return handshake(deadline, host, tls);
}

bool BlockingSocket::startEncryption(int timeoutMs, const TlsSettings& tls) {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
    fail(Kind::Closed, QStringLiteral("The server closed the connection"));
    return false;
  }
  if (offset_ < buffer_.size() || socket_->bytesAvailable() > 0) {
    fail(Kind::TlsHandshake, QStringLiteral("the server sent data before TLS started"));
    close();
    return false;
  }
  return handshake(timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever),
                   socket_->peerName(), tls);
}

bool BlockingSocket::handshake(QDeadlineTimer deadline, const QString& host, const TlsSettings& tls) {
  if (!QSslSocket::supportsSsl()) {
    fail(Kind::TlsHandshake, QStringLiteral("TLS is not available on this system"));
    close();
    return false;
  }
  const TlsPolicy policy(tls);
  socket_->setSslConfiguration(policy.configuration());
  socket_->setPeerVerifyName(host);
  QList<QSslError> refused;
  QSslCertificate presented;
  // The one place where a failed verification may be overruled: by the pin, after a look.
  const auto watch = QObject::connect(socket_.get(), &QSslSocket::sslErrors, [&](const QList<QSslError>& errors) {
    presented = socket_->peerCertificate();
    if (policy.acceptsDespiteErrors(presented))
      socket_->ignoreSslErrors();
    else
      refused = errors;
  });
  if (socket_->mode() == QSslSocket::UnencryptedMode) socket_->startClientEncryption();
  // The handshake's own limit, cut to the whole exchange's deadline.
  const int limit = msLeft(deadline, replyTimeoutMs_);
  const int wait = !deadline.isForever() && limit == 0 ? 0 : waitMs(limit);
  const bool ok = wait != 0 && socket_->waitForEncrypted(wait);
  QObject::disconnect(watch);
  if (ok) return true;
  if (!refused.isEmpty()) {
    fail(Kind::Untrusted, socket_->errorString());
    failure_.certificate = presented;
    failure_.errors = refused;
    failure_.host = host;
  } else if (wait == 0 || socket_->error() == QAbstractSocket::SocketTimeoutError || deadline.hasExpired() ||
             deadline_.hasExpired()) {
    fail(Kind::TlsHandshake, QStringLiteral("no answer within the timeout"));
  } else {
    fail(Kind::TlsHandshake, socket_->errorString());
  }
  close();
  return false;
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
  timedOut_ = false;
  if (!socket_) {
    fail(Kind::Closed, QStringLiteral("Not connected"));
    return false;
  }
  if (socket_->bytesAvailable() == 0) {
    if (socket_->state() != QAbstractSocket::ConnectedState) {
      fail(Kind::Closed, QStringLiteral("The server closed the connection"));
      return false;
    }
    const int wait = waitMs(replyTimeoutMs_);
    if (wait == 0 || !socket_->waitForReadyRead(wait)) {
      timedOut_ = wait == 0 || socket_->error() == QAbstractSocket::SocketTimeoutError;
      if (timedOut_)
        fail(Kind::Other, QStringLiteral("The server did not answer"));
      else
        fail(socket_->state() == QAbstractSocket::ConnectedState ? Kind::Other : Kind::Closed, socket_->errorString());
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
