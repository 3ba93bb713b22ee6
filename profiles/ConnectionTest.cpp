/*
 * Runs the profile editor's connection test: request() reads the edited fields into one request
 * per server, start() hands the chosen requests to a ServerTestRun thread and marks the editor
 * busy, and tested() copies the results back on the window's thread. An untrusted certificate the
 * user accepts is pinned in the editor and only that server is tested again; otherwise one box
 * lists both outcomes. cancel() and the destructor disconnect the run first, so a late finished
 * signal is ignored.
 */
#include "ConnectionTest.h"

#include "CertificateQuestion.h"
#include "FolderSync.h"
#include "Imap4Client.h"
#include "MessageBoxes.h"
#include "Pop3Client.h"
#include "ProfileEditor.h"
#include "Translation.h"

#include <QAction>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>

namespace brivelo {

namespace {

// A null flag never reads as stopped.
bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

template <class Client>
void noteFailure(ServerTestResult& result, const Client& client) {
  result.failure = client.failure();
  result.errorText = client.lastError();
}

}  // namespace

// QUIT or LOGOUT is sent only while still connected and not stopped, so a stop ends the session
// without a goodbye.
ServerTestResult TestServer(const ServerTestRequest& r, const std::atomic<bool>* stop) {
  ServerTestResult result;
  const quint16 port = quint16(r.port);
  if (r.protocol == ServerTestRequest::Protocol::Pop3) {
    Pop3Client client;
    client.setStopFlag(stop);
    client.setReplyTimeout(r.replyLimitMs);
    result.loggedIn = client.connectAndLogin(r.host, port, r.login.toUtf8(), r.password.toUtf8(), r.connectTimeoutMs, r.tls);
    if (!result.loggedIn) noteFailure(result, client);
    if (client.isConnected() && !stopped(stop)) client.quit();
    client.close();
    return result;
  }
  Imap4Client client;
  client.setStopFlag(stop);
  client.setReplyTimeout(r.replyLimitMs);
  // The deadline bounds the whole IMAP exchange: e.g. 30000 ms connect plus 2 × 10000 ms replies
  // gives 50000 ms.
  client.setDeadline(QDeadlineTimer(qint64(r.connectTimeoutMs) + 2 * r.replyLimitMs));
  // LOGIN is sent only after a NotAuthenticated greeting; a session already Authenticated after
  // connecting counts as logged in as it is.
  if (client.connectToHost(r.host, port, r.connectTimeoutMs, r.tls) &&
      client.state() == Imap4Client::State::NotAuthenticated)
    client.login(r.login.toUtf8(), r.password.toUtf8());
  result.loggedIn = client.state() == Imap4Client::State::Authenticated;
  if (!result.loggedIn) noteFailure(result, client);
  if (client.isConnected() && !stopped(stop)) client.logout();
  client.close();
  return result;
}

void ServerTestRun::run() {
  for (const ServerTestRequest& r : requests_) results_ << TestServer(r, &stop_);
}

ConnectionTest::ConnectionTest(QWidget* owner, ProfileEditor* editor, QAction* command, QObject* parent)
    : QObject(parent), owner_(owner), editor_(editor), command_(command) {}

ConnectionTest::~ConnectionTest() {
  if (run_) {
    run_->disconnect(this);
    run_->cancel();
  }
}

ServerTestRequest ConnectionTest::request(ServerTestRequest::Protocol protocol) const {
  const ProfileEditor& e = *editor_;
  const bool pop3 = protocol == ServerTestRequest::Protocol::Pop3;
  ServerTestRequest r;
  r.protocol = protocol;
  r.host = (pop3 ? e.Edit_POPServer : e.Edit_IMAPHost)->text().trimmed();
  r.port = (pop3 ? e.JvValidateEdit_POPPort : e.JvValidateEdit_IMAPPort)->text().toInt();
  r.login = (pop3 ? e.Edit_POPLogin : e.Edit_IMAPLogin)->text();
  r.password = (pop3 ? e.Edit_POPPassword : e.Edit_IMAPPassword)->text();
  // The POP3 timeout as the transfer uses it, within the limits of the folder list.
  const int timeoutSeconds = e.JvValidateEdit_POPTimeout->text().toInt();
  // Example: 45 s gives 45000 ms unless above kMaxConnectTimeoutMs; 0 or unparsable text gives the
  // default.
  r.connectTimeoutMs = timeoutSeconds > 0 ? qMin(timeoutSeconds * 1000, FolderSync::kMaxConnectTimeoutMs)
                                          : FolderSync::kDefaultConnectTimeoutMs;
  r.replyLimitMs = replyLimitMs_;
  r.tls.security = SecurityFromStored((pop3 ? e.ComboBox_POPSecurity : e.ComboBox_IMAPSecurity)->currentIndex());
  r.tls.pinSha256 = pop3 ? e.pop3CertSha256() : e.imap4CertSha256();
  return r;
}

void ConnectionTest::Action_TestConnectionExecute() {
  // Ignored while a test runs or the editor is busy; invalid server fields start nothing.
  if (busy() || editor_->isBusy()) return;
  if (!editor_->checkPop3Server() || !editor_->checkImap4Server()) return;
  requests_ = {request(ServerTestRequest::Protocol::Pop3), request(ServerTestRequest::Protocol::Imap4)};
  results_ = {ServerTestResult(), ServerTestResult()};
  trustAsked_ = {false, false};
  // The generation is kept so tested() can tell whether the editor moved to another profile
  // meanwhile.
  editorGeneration_ = editor_->generation();
  start({0, 1});
}

void ConnectionTest::start(const QList<int>& which) {
  // running_[k] names which request the run's k-th result belongs to.
  running_ = which;
  QList<ServerTestRequest> requests;
  for (int i : which) requests << requests_[i];
  if (command_) command_->setEnabled(false);
  editor_->setBusy(gettext_noop("Testing the connections to the servers..."), [this] { cancel(); });
  run_ = std::make_unique<ServerTestRun>(requests);
  // Queued, so tested() runs on this object's thread after the test thread has ended.
  connect(run_.get(), &QThread::finished, this, &ConnectionTest::tested, Qt::QueuedConnection);
  run_->start();
}

// Disconnecting before cancelling keeps the queued finished signal from reaching tested(); wait()
// blocks until the thread sees the stop flag.
void ConnectionTest::cancel() {
  if (!run_) return;
  run_->disconnect(this);
  run_->cancel();
  run_->wait();
  end();
  emit finished();
}

void ConnectionTest::end() {
  run_.reset();
  editor_->clearBusy();
  if (command_) command_->setEnabled(true);
}

void ConnectionTest::tested() {
  // Only the running test's end counts; one cancelled may still be on its way.
  if (!run_ || sender() != run_.get()) return;
  run_->wait();
  const QList<ServerTestResult> got = run_->results();
  // Example: a re-test of IMAP4 alone has running_ {1}, so got[0] lands in results_[1] and the
  // POP3 result stays.
  for (int k = 0; k < running_.size() && k < got.size(); ++k) results_[running_[k]] = got[k];
  end();
  // A pin must never land in another profile than the one it was asked for.
  if (editor_->generation() == editorGeneration_) {
    QList<int> again;
    for (int i = 0; i < results_.size(); ++i) {
      const ServerTestResult& r = results_[i];
      // trustAsked_ lets each server be asked at most once per command, so a re-test that is still
      // untrusted cannot ask again in a loop.
      if (r.failure.kind != ConnectionFailure::Kind::Untrusted || trustAsked_[i]) continue;
      trustAsked_[i] = true;
      // On No the result stays Untrusted and is reported below.
      if (!AskToTrustCertificate(owner_, requests_[i].host, r.failure.certificate)) continue;
      const QString pin = CertificateSha256(r.failure.certificate);
      if (requests_[i].protocol == ServerTestRequest::Protocol::Pop3) editor_->setPop3CertSha256(pin);
      else editor_->setImap4CertSha256(pin);
      requests_[i].tls.pinSha256 = pin;
      again << i;
    }
    if (!again.isEmpty()) {
      start(again);
      return;
    }
  }
  QStringList lines;
  bool allIn = true;
  for (int i = 0; i < results_.size(); ++i) {
    const ServerTestResult& r = results_[i];
    const QString server = requests_[i].protocol == ServerTestRequest::Protocol::Pop3 ? _("POP3 server %s: %s")
                                                                                       : _("IMAP4 server %s: %s");
    QString outcome = r.loggedIn ? _("connected and logged in") : FailureDetail(r.failure);
    // When the failure gives no detail, the client's own text is shown on one line.
    if (!r.loggedIn && outcome.isEmpty()) outcome = OneLine(r.errorText);
    allIn = allIn && r.loggedIn;
    lines << FormatText(server, {requests_[i].host, outcome});
  }
  // The information box appears only when both servers logged in; any failure shows the error box.
  if (allIn) ui::ShowInformationBox(owner_, lines.join(QLatin1Char('\n')), _("Test connection"));
  else ui::ShowErrorBox(owner_, lines.join(QLatin1Char('\n')), _("Test connection"));
  emit finished();
}

}  // namespace brivelo
