/*
 * Carries commands between a command-line process and the running copy over a local socket, one
 * JSON object per line each way. `SendControlRequest` connects, writes the request and reads until
 * a newline. `ControlServer` accepts each connection, reads one line and passes the object to its
 * handler along with a reply function. `AnswerControlRequest` is such a handler: it either shows
 * the window or runs the command and sends the result back. The `*Json` functions convert requests
 * and results, passing passwords as Base64.
 */
#include "ControlChannel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace brivelo {

namespace {

// A request holds a command line and two passwords; anything larger is no request.
constexpr qint64 kMaxLine = 1 << 20;
// The running copy waits this long for a client's request line.
constexpr int kRequestWaitMs = 10000;
// The command line waits up to 15 minutes for the answer.
constexpr qint64 kAnswerWaitMs = 15 * 60 * 1000;

// Compact JSON contains no raw newline, so the trailing `\n` marks the end of exactly one message.
QByteArray line(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n'; }

}  // namespace

QString ControlSocketPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  // When the platform has no runtime folder, the socket is placed in the temporary folder.
  if (folder.isEmpty()) folder = QDir::tempPath();
  return QDir(folder).filePath(QStringLiteral("Brivelo.socket"));
}

QJsonObject CommandRequestJson(const CommandRequest& r) {
  QJsonObject json{{QStringLiteral("command"), QJsonArray::fromStringList(r.arguments)}};
  // Passwords travel as bytes, so any byte arrives as it was typed.
  if (r.pop3Password) json.insert(QStringLiteral("pop3Password"), QString::fromLatin1(r.pop3Password->toBase64()));
  if (r.imap4Password) json.insert(QStringLiteral("imap4Password"), QString::fromLatin1(r.imap4Password->toBase64()));
  return json;
}

CommandRequest CommandRequestFromJson(const QJsonObject& json) {
  CommandRequest r;
  for (const QJsonValue& v : json.value(QStringLiteral("command")).toArray()) r.arguments << v.toString();
  auto password = [&](const char* key) -> std::optional<QByteArray> {
    const QJsonValue v = json.value(QLatin1String(key));
    // A missing key gives no password, which stays distinct from an empty password that was sent.
    if (!v.isString()) return std::nullopt;
    return QByteArray::fromBase64(v.toString().toLatin1());
  };
  r.pop3Password = password("pop3Password");
  r.imap4Password = password("imap4Password");
  return r;
}

QJsonObject CommandResultJson(const CommandResult& r) {
  return {{QStringLiteral("status"), r.status}, {QStringLiteral("out"), r.out}, {QStringLiteral("err"), r.err}};
}

CommandResult CommandResultFromJson(const QJsonObject& json) {
  CommandResult r;
  // An answer without a status counts as a failure.
  r.status = json.value(QStringLiteral("status")).toInt(1);
  r.out = json.value(QStringLiteral("out")).toString();
  r.err = json.value(QStringLiteral("err")).toString();
  return r;
}

ControlServer::ControlServer(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

ControlServer::~ControlServer() {
  if (server_) server_->close();
}

bool ControlServer::listen(QString* error) {
  const QString path = ControlSocketPath();
  // Any existing socket file at this path is removed first; otherwise `listen` fails on it.
  QLocalServer::removeServer(path);
  server_ = new QLocalServer(this);
  // Only the same user may connect.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    if (error) *error = server_->errorString();
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
  });
  return true;
}

void ControlServer::serve(QLocalSocket* socket) {
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  // A peer that never finishes its line is dropped.
  QTimer::singleShot(kRequestWaitMs, socket, [socket] {
    if (socket->property("answered").isNull()) socket->abort();
  });
  connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
    // Each connection serves one request, and anything sent after the first line is ignored.
    if (!socket->property("answered").isNull()) return;
    if (!socket->canReadLine()) {
      // Without a newline yet, the socket waits for more data, but it is aborted once the buffered
      // bytes exceed 1 MiB.
      if (socket->bytesAvailable() > kMaxLine) socket->abort();
      return;
    }
    socket->setProperty("answered", true);
    const QJsonDocument document = QJsonDocument::fromJson(socket->readLine(kMaxLine));
    QPointer<QLocalSocket> peer(socket);
    auto reply = [peer](const QJsonObject& answer) {
      // The peer is a `QPointer`, so a client that disconnected before the work finished leaves it
      // null instead of dangling.
      if (!peer) return;  // the asker has gone; the work is done all the same
      peer->write(line(answer));
      peer->disconnectFromServer();
    };
    if (!document.isObject()) {
      CommandResult refused;
      refused.fail(QStringLiteral("malformed request"));
      reply(CommandResultJson(refused));
      return;
    }
    handler_(document.object(), reply);
  });
}

QJsonObject ShowWindowRequest() { return {{QStringLiteral("show"), true}}; }

void AnswerControlRequest(const QJsonObject& request, CommandContext& context, const std::function<bool()>& showWindow,
                          const std::function<void(const QJsonObject&)>& reply) {
  if (request.value(QStringLiteral("show")).toBool()) {
    CommandResult result;
    // With no way to show the window, or when showing fails, the answer is status 1.
    if (!showWindow || !showWindow()) result.status = 1;
    reply(CommandResultJson(result));
    return;
  }
  RunCommand(CommandRequestFromJson(request), context, [reply](const CommandResult& result) { reply(CommandResultJson(result)); });
}

std::optional<QJsonObject> SendControlRequest(const QJsonObject& request, QString* error) {
  QLocalSocket socket;
  socket.connectToServer(ControlSocketPath());
  // The client waits 2 s for the connection; a failure here means no copy is listening.
  if (!socket.waitForConnected(2000)) {
    if (error) *error = socket.errorString();
    return std::nullopt;
  }
  socket.write(line(request));
  if (!socket.waitForBytesWritten(10000)) {
    if (error) *error = socket.errorString();
    return std::nullopt;
  }
  // A test of two servers may take their connect and reply limits; a copy that ends
  // closes the socket.
  QDeadlineTimer deadline(kAnswerWaitMs);
  QByteArray answer;
  // The loop reads in slices of at most one second until a newline arrives, the deadline passes or
  // 16 MiB have come in.
  while (!answer.endsWith('\n') && !deadline.hasExpired() && answer.size() <= kMaxLine * 16) {
    const bool ready = socket.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)));
    answer += socket.readAll();
    // A closed connection with nothing more to read ends the wait early.
    if (!ready && socket.state() != QLocalSocket::ConnectedState) break;
  }
  const QJsonDocument document = QJsonDocument::fromJson(answer);
  if (!document.isObject()) {
    if (error) *error = QStringLiteral("no answer");
    // An empty object, rather than `nullopt`, tells the caller that a copy was reached but its
    // answer could not be read.
    return QJsonObject();  // a copy listened, but gave no answer
  }
  return document.object();
}

}  // namespace brivelo
