// The running copy's local socket: the command line hands its commands to it, and a
// second start asks it to bring its window forward. One JSON request line in, one JSON
// reply line out. The socket lives in the user's runtime folder, which only the user
// may enter, and is itself open to the user only.
#pragma once

#include "Commands.h"

#include <QJsonObject>
#include <QObject>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace brivelo {

QString ControlSocketPath();

// Requests and replies as they travel.
QJsonObject CommandRequestJson(const CommandRequest& request);
CommandRequest CommandRequestFromJson(const QJsonObject& json);
QJsonObject CommandResultJson(const CommandResult& result);
CommandResult CommandResultFromJson(const QJsonObject& json);

class ControlServer : public QObject {
  Q_OBJECT

 public:
  // Answers one request; calls `reply` exactly once, maybe later.
  using Handler = std::function<void(const QJsonObject& request, std::function<void(const QJsonObject&)> reply)>;
  explicit ControlServer(Handler handler, QObject* parent = nullptr);
  ~ControlServer() override;
  // Takes over the socket's name (the caller holds the single-instance lock, so a file
  // left there is stale); false with the reason in *error.
  bool listen(QString* error);

 private:
  void serve(QLocalSocket* socket);
  Handler handler_;
  QLocalServer* server_ = nullptr;
};

// What a running copy answers: a command, run in `context`; or a request to show the
// window, answered by `showWindow` (false when there is no window to show).
void AnswerControlRequest(const QJsonObject& request, CommandContext& context, const std::function<bool()>& showWindow,
                          const std::function<void(const QJsonObject&)>& reply);
QJsonObject ShowWindowRequest();

// Sends one request to the running copy and waits for its reply; nullopt when no copy
// listens (the reason in *error).
std::optional<QJsonObject> SendControlRequest(const QJsonObject& request, QString* error);

}  // namespace brivelo
