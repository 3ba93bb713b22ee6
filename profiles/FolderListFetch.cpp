/*
 * Runs the whole folder-list exchange on the calling thread and turns each way it can end into one
 * FolderListResult: a port check, then connect, login only when the client stands unauthenticated,
 * then LIST. The status stays ConnectFailed unless a step sets another, and every return after
 * connectToHost closes the client.
 */
#include "FolderListFetch.h"

#include "Imap4Client.h"

#include <QDeadlineTimer>

namespace brivelo {

FolderListResult FetchFolderList(const FolderListRequest& r, const std::atomic<bool>* stop) {
  FolderListResult result;
  Imap4Client client;
  client.setStopFlag(stop);
  // A stopped exchange is not worth a farewell to a server that may be silent.
  auto logoutUnlessStopped = [&] {
    if (client.isConnected() && !(stop && stop->load())) client.logout();
  };
  client.setReplyTimeout(r.replyLimitMs);
  // One deadline covers the whole exchange: a 30000 ms connect limit plus a 10000 ms reply limit
  // gives 40000 ms; the qint64 cast keeps the sum out of int arithmetic.
  client.setDeadline(QDeadlineTimer(qint64(r.connectTimeoutMs) + r.replyLimitMs));
  if (r.port <= 0 || r.port > 65535) {
    result.errorText = QStringLiteral("Port out of range");
    return result;
  }
  if (!client.connectToHost(r.host, quint16(r.port), r.connectTimeoutMs, r.tls)) {
    result.errorText = client.lastError();
    result.failure = client.failure();
    // Only an untrusted certificate changes the status; any other connect failure stays
    // ConnectFailed, with failure saying why.
    if (client.failure().kind == ConnectionFailure::Kind::Untrusted) {
      result.status = FolderListResult::Status::CertificateUntrusted;
      result.certificate = client.failure().certificate;
    }
    client.close();
    return result;
  }
  // Login and password travel so that the server gets exactly their characters.
  if (client.state() == Imap4Client::State::NotAuthenticated) client.login(r.login.toUtf8(), r.password.toUtf8());
  // A refused login lands here too, since the client then stays unauthenticated.
  if (client.state() != Imap4Client::State::Authenticated) {
    result.errorText = client.lastError();
    result.failure = client.failure();
    logoutUnlessStopped();
    client.close();
    return result;
  }
  if (auto entries = client.listEntries()) {
    result.status = FolderListResult::Status::Listed;
    result.folders = std::move(*entries);
  } else {
    result.status = FolderListResult::Status::ListFailed;
    result.errorText = client.lastError();
  }
  logoutUnlessStopped();
  client.close();
  return result;
}

}  // namespace brivelo
