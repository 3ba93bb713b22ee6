// One fetch of an IMAP4 account's folder names, off the window's thread: connect, log in,
// LIST, log out, all by one deadline (the connect limit plus a short reply limit), so a
// wrong port or a silent server costs seconds and never freezes the window; a cancel
// ends it at once.
#pragma once

#include "ConnectionFailure.h"
#include "ImapProtocol.h"
#include "TlsPolicy.h"

#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

namespace brivelo {

struct FolderListRequest {
  QString host;
  int port = 0;
  QString login;
  QString password;
  int connectTimeoutMs = 30000;
  int replyLimitMs = 10000;
  TlsSettings tls;  // the account's security and pinned certificate
};

struct FolderListResult {
  enum class Status {
    Listed,         // LIST said OK; `folders` holds what it listed (maybe nothing)
    ConnectFailed,  // no connection, greeting not OK, or login refused
    ListFailed,     // logged in, but LIST failed, was refused, or ran out of time
    CertificateUntrusted,  // the certificate did not verify and is not the pinned one
  };
  Status status = Status::ConnectFailed;
  QList<imap::ListEntry> folders;  // as listed, with their delimiters and attributes
  QString errorText;  // what went wrong, in the words of the server or the system
  ConnectionFailure failure;  // ConnectFailed, CertificateUntrusted: why
  QSslCertificate certificate;  // CertificateUntrusted: what the server presented
};

// The whole exchange, blocking on the calling thread; always closes, and logs out unless
// stopped. Once *stop reads true every wait ends.
FolderListResult FetchFolderList(const FolderListRequest& request, const std::atomic<bool>* stop = nullptr);

// Runs FetchFolderList on a thread of its own and hands the result back on the thread
// that created it.
class FolderListFetch : public QThread {
  Q_OBJECT

 public:
  explicit FolderListFetch(FolderListRequest request, QObject* parent = nullptr)
      : QThread(parent), request_(std::move(request)) {}
  ~FolderListFetch() override {
    cancel();
    wait();
  }
  // Ends the exchange at once; the result then reports the stop.
  void cancel() { stop_ = true; }

 signals:
  void fetched(const brivelo::FolderListResult& result);

 protected:
  void run() override { emit fetched(FetchFolderList(request_, &stop_)); }

 private:
  FolderListRequest request_;
  std::atomic<bool> stop_{false};
};

}  // namespace brivelo

Q_DECLARE_METATYPE(brivelo::FolderListResult)
