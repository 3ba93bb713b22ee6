// One fetch of an IMAP4 account's folder names, off the window's thread: connect, log in,
// LIST, log out, all by one deadline (the connect limit plus a short reply limit), so a
// wrong port or a silent server costs seconds and never freezes the window.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

namespace brivelo {

struct FolderListRequest {
  QString host;
  int port = 0;
  QString login;
  QString password;
  int connectTimeoutMs = 30000;
  int replyLimitMs = 10000;
};

struct FolderListResult {
  enum class Status {
    Listed,         // LIST said OK; `folders` holds what it listed (maybe nothing)
    ConnectFailed,  // no connection, greeting not OK, or login refused
    ListFailed,     // logged in, but LIST failed, was refused, or ran out of time
  };
  Status status = Status::ConnectFailed;
  QStringList folders;
  QString errorText;  // what went wrong, for the curious; not shown as such
};

// The whole exchange, blocking on the calling thread; always logs out and closes.
FolderListResult FetchFolderList(const FolderListRequest& request);

// Runs FetchFolderList on a thread of its own and hands the result back on the thread
// that created it.
class FolderListFetch : public QThread {
  Q_OBJECT

 public:
  explicit FolderListFetch(FolderListRequest request, QObject* parent = nullptr)
      : QThread(parent), request_(std::move(request)) {}
  ~FolderListFetch() override { wait(); }

 signals:
  void fetched(const brivelo::FolderListResult& result);

 protected:
  void run() override { emit fetched(FetchFolderList(request_)); }

 private:
  FolderListRequest request_;
};

}  // namespace brivelo

Q_DECLARE_METATYPE(brivelo::FolderListResult)
