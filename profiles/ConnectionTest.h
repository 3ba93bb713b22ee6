// Test connection in the profile editor: connects and logs in to the POP3 and the IMAP4
// server with the values being edited, off the window's thread, and says for each server
// in plain words what happened. A certificate that did not verify is put to the user
// (subject, issuer, validity, SHA-256); Yes pins it for that server of the profile being
// edited (saved with it) and tests that server once more.
#pragma once

#include "ConnectionFailure.h"
#include "TlsPolicy.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>

class QAction;
class QWidget;

namespace brivelo {

class ProfileEditor;

struct ServerTestRequest {
  enum class Protocol { Pop3, Imap4 };
  Protocol protocol = Protocol::Pop3;
  QString host;
  int port = 0;
  QString login;
  QString password;
  int connectTimeoutMs = 30000;
  int replyLimitMs = 10000;
  TlsSettings tls;
};

struct ServerTestResult {
  bool loggedIn = false;
  ConnectionFailure failure;  // why not
  QString errorText;          // the client's own words, when the failure says nothing
};

// Connects, logs in and leaves again, blocking; once *stop reads true every wait ends.
ServerTestResult TestServer(const ServerTestRequest& request, const std::atomic<bool>* stop = nullptr);

// Tests the servers one after the other on a thread of its own.
class ServerTestRun : public QThread {
  Q_OBJECT

 public:
  explicit ServerTestRun(QList<ServerTestRequest> requests, QObject* parent = nullptr)
      : QThread(parent), requests_(std::move(requests)) {}
  ~ServerTestRun() override {
    cancel();
    wait();
  }
  void cancel() { stop_ = true; }
  // Valid once the thread has finished: one result per request.
  QList<ServerTestResult> results() const { return results_; }

 protected:
  void run() override;

 private:
  QList<ServerTestRequest> requests_;
  QList<ServerTestResult> results_;
  std::atomic<bool> stop_{false};
};

class ConnectionTest : public QObject {
  Q_OBJECT

 public:
  ConnectionTest(QWidget* owner, ProfileEditor* editor, QAction* command, QObject* parent = nullptr);
  ~ConnectionTest() override;

  void Action_TestConnectionExecute();
  // Ends a running test at once; nothing is shown.
  void cancel();
  bool busy() const { return run_ != nullptr; }
  void setReplyLimit(int ms) { replyLimitMs_ = ms; }

 signals:
  void finished();

 private:
  ServerTestRequest request(ServerTestRequest::Protocol protocol) const;
  void start(const QList<int>& which);
  void tested();
  void end();

  QWidget* owner_;
  ProfileEditor* editor_;
  QPointer<QAction> command_;
  std::unique_ptr<ServerTestRun> run_;
  QList<ServerTestRequest> requests_;  // POP3, IMAP4
  QList<ServerTestResult> results_;
  QList<int> running_;                 // which of them the running test tries
  QList<bool> trustAsked_;
  quint64 editorGeneration_ = 0;
  int replyLimitMs_ = 10000;
};

}  // namespace brivelo
