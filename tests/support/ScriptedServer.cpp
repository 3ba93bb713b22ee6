/*
 * Runs the scripted peer on its own thread. begin() starts a thread that listens on a free
 * loopback port, accepts one connection and plays the script step by step, while the constructor
 * waits until the port is known. Lines read from the client go into lines_ under lock_, so
 * clientLines() can copy them from the test's thread at any time. The atomics finished_, accepted_
 * and stopping_ carry state between the two threads, and the destructor sets stopping_ and then
 * joins.
 */
#include "ScriptedServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>

namespace brivelo::test {

namespace {

// Hands out QSslSocket connections, so that a script can start TLS on one.
class SslCapableServer : public QTcpServer {
 protected:
  // Wraps each accepted descriptor in a QSslSocket rather than a plain QTcpSocket, which is what
  // lets the "T" step cast the client and start server-side encryption partway through the
  // conversation.
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QSslSocket(this);
    if (socket->setSocketDescriptor(descriptor))
      addPendingConnection(socket);
    else
      delete socket;
  }
};

}  // namespace

ScriptedServer::ScriptedServer(QStringList script) : script_(std::move(script)) { begin(); }

ScriptedServer::ScriptedServer(QStringList script, const QString& certFile, const QString& keyFile)
    : script_(std::move(script)), certFile_(certFile), keyFile_(keyFile) {
  begin();
}

void ScriptedServer::begin() {
  // Port 0 lets the system pick a free port; the thread stores the real one here before ready_
  // turns true, and begin() copies it only after that.
  std::atomic<quint16> port{0};
  thread_ = std::thread([this, &port] {
    SslCapableServer server;
    server.listen(QHostAddress::LocalHost, 0);
    port = server.serverPort();
    ready_ = true;
    QTcpSocket* client = nullptr;
    // Polls in 50 ms slices, so a destructor that runs before any client connects still ends the
    // thread.
    while (!stopping_ && !client) {
      if (server.waitForNewConnection(50)) client = server.nextPendingConnection();
    }
    if (!client) {
      finished_ = true;
      return;
    }
    accepted_ = true;
    // Gives up after 20 s, on stopping_, or when the client disconnects; a false return ends the
    // script at a "C:" step.
    auto readLine = [&](QByteArray* line) {
      QDeadlineTimer deadline(20000);
      while (!client->canReadLine()) {
        if (stopping_ || deadline.hasExpired() || client->state() != QAbstractSocket::ConnectedState) return false;
        client->waitForReadyRead(50);
      }
      *line = client->readLine();
      return true;
    };
    QByteArray last;
    for (const QString& step : script_) {
      if (step.startsWith(QLatin1String("S:"))) {
        client->write(step.mid(2).toUtf8() + "\r\n");
        client->waitForBytesWritten(5000);
      } else if (step.startsWith(QLatin1String("R:"))) {
        // Sends the bytes percent-decoded and adds no line end, so a script can send partial or
        // binary data; for example, "R:%2B%20" sends "+ ".
        client->write(QByteArray::fromPercentEncoding(step.mid(2).toUtf8()));
        client->waitForBytesWritten(5000);
      } else if (step.startsWith(QLatin1String("C:"))) {
        if (!readLine(&last)) break;
        QMutexLocker l(&lock_);
        lines_ << QString::fromUtf8(last).trimmed();
      } else if (step == QLatin1String("L")) {
        // Takes the literal size from the end of the client's last line; for example, "{120}" or
        // "{120+}" gives 120. Without a match, no bytes are read.
        const auto m = QRegularExpression(QStringLiteral("\\{(\\d+)\\+?\\}\\s*$")).match(QString::fromUtf8(last));
        qint64 left = m.hasMatch() ? m.captured(1).toLongLong() : 0;
        QDeadlineTimer deadline(20000);
        while (left > 0 && !deadline.hasExpired() && client->state() == QAbstractSocket::ConnectedState) {
          if (client->bytesAvailable() == 0) client->waitForReadyRead(50);
          // read(left) returns at most what is buffered, so the loop subtracts what arrived until
          // the count is used up, then reads the rest of the line after the literal.
          left -= client->read(left).size();
        }
        QByteArray rest;
        readLine(&rest);
        QMutexLocker l(&lock_);
        lines_ << QStringLiteral("<literal %1 bytes>").arg(m.captured(1)) + QString::fromUtf8(rest).trimmed();
      } else if (step == QLatin1String("T")) {
        auto* tls = static_cast<QSslSocket*>(client);
        QFile key(keyFile_);
        key.open(QIODevice::ReadOnly);
        // The key is loaded as an elliptic-curve key, the kind TestCertificates makes.
        tls->setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        tls->setLocalCertificate(certFile_);
        tls->startServerEncryption();
        QDeadlineTimer deadline(20000);
        // Serves the handshake in 50 ms slices for up to 20 s; if it never completes, the script
        // stops here.
        while (!stopping_ && !deadline.hasExpired() && !tls->isEncrypted() &&
               client->state() == QAbstractSocket::ConnectedState)
          tls->waitForEncrypted(50);
        if (!tls->isEncrypted()) break;
      } else if (step == QLatin1String("X")) {
        client->abort();
        break;
      } else if (step == QLatin1String("D")) {
        // Throws away whatever the client has sent that is already buffered.
        client->readAll();
      } else if (step == QLatin1String("P")) {
        while (!stopping_ && client->state() == QAbstractSocket::ConnectedState) {
          client->write("x");
          client->waitForBytesWritten(100);
          client->waitForReadyRead(100);  // the pace of the trickle; also sees the client go
        }
        break;
      } else if (step == QLatin1String("W")) {
        while (!stopping_ && client->state() == QAbstractSocket::ConnectedState) client->waitForReadyRead(50);
        break;
      }
    }
    // Lines the client still sends within 5 s are recorded with an "(after script)" prefix, split
    // on newlines, with blank pieces skipped.
    if (client->state() == QAbstractSocket::ConnectedState) {
      // Let the client finish reading, then see it go.
      QDeadlineTimer deadline(5000);
      while (!stopping_ && !deadline.hasExpired() && client->state() == QAbstractSocket::ConnectedState) {
        if (client->waitForReadyRead(50)) {
          QMutexLocker l(&lock_);
          for (const QByteArray& extra : client->readAll().split('\n'))
            if (!extra.trimmed().isEmpty()) lines_ << QStringLiteral("(after script) ") + QString::fromUtf8(extra).trimmed();
        }
      }
    }
    delete client;
    finished_ = true;
  });
  while (!ready_) QThread::msleep(1);
  port_ = port;
}

// The thread's waiting loops check stopping_, so the join ends once the current wait slice runs
// out.
ScriptedServer::~ScriptedServer() {
  stopping_ = true;
  thread_.join();
}

QStringList ScriptedServer::clientLines() const {
  QMutexLocker l(&lock_);
  return lines_;
}

// Polls every 5 ms; true once the thread has set finished_, whether the script completed or broke
// off early.
bool ScriptedServer::waitFinished(int ms) const {
  QDeadlineTimer deadline(ms);
  while (!finished_ && !deadline.hasExpired()) QThread::msleep(5);
  return finished_;
}

}  // namespace brivelo::test
