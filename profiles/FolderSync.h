// Fetches the list of an IMAP4 account's folders for the profile editor, with the values
// that stand in the editor. The exchange runs off the window's thread (FolderListFetch):
// the window stays responsive, the editor says what it waits for and offers Cancel, and
// the command is off until the result is in. A certificate that did not verify is put
// to the user on the window's thread; Yes pins it and fetches once more. A failure is
// one box that says why.
#pragma once

#include "FolderListFetch.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QAction;
class QWidget;

namespace brivelo {

class ProfileEditor;

class FolderSync : public QObject {
  Q_OBJECT

 public:
  // Connect limit when the editor's timeout field says 0 or nonsense, and the most we
  // take from it: a folder list is worth seconds of waiting, not minutes.
  static constexpr int kDefaultConnectTimeoutMs = 30000;
  static constexpr int kMaxConnectTimeoutMs = 60000;
  // Longest silence of the server within the exchange.
  static constexpr int kReplyLimitMs = 10000;

  FolderSync(QWidget* owner, ProfileEditor* editor, QAction* command, QObject* parent = nullptr);
  // A fetch still running is cancelled and ends at once.
  ~FolderSync() override;

  void Action_GetIMAPFolderListExecute();
  // Ends a running fetch at once; nothing is shown and the folder choice stays.
  void cancel();
  bool busy() const { return fetch_ != nullptr; }
  void setReplyLimit(int ms) { replyLimitMs_ = ms; }

 signals:
  // The result has been shown (a message, or the folder list filled), or the fetch was
  // cancelled.
  void finished();

 private:
  void start(const FolderListRequest& request);
  void showResult(const FolderListResult& result);
  // Asks whether to trust the certificate that did not verify; on Yes pins it in the
  // editor (saved with the profile) and fetches once more. False when not retried.
  bool retryTrusting(const FolderListResult& result);
  void end();

  QWidget* owner_;
  ProfileEditor* editor_;
  QPointer<QAction> command_;
  std::unique_ptr<FolderListFetch> fetch_;
  FolderListRequest request_;      // what the running fetch asked for
  bool trustAsked_ = false;        // the running fetch follows a Yes to the trust question
  quint64 editorGeneration_ = 0;  // the editor's load the running fetch belongs to
  int replyLimitMs_ = kReplyLimitMs;
};

}  // namespace brivelo
