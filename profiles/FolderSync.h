// Fetches the list of an IMAP4 account's folders for the profile editor, with the values
// that stand in the editor. The window waits for it, but never for ever.
#pragma once

#include "Imap4Client.h"

#include <QStringList>

class QWidget;

namespace brivelo {

class ProfileEditor;

class FolderSync {
 public:
  // Connect limit when the editor's timeout field says 0.
  static constexpr int kDefaultConnectTimeoutMs = 30000;

  explicit FolderSync(QWidget* owner) : owner_(owner) {}

  void Action_GetIMAPFolderListExecute(ProfileEditor& editor);
  bool ConnectFolderServer(const QString& login, const QString& password, const QString& host, int port,
                           int connectTimeoutMs, const TlsSettings& tls = TlsSettings());
  void DisconnectFolderServer();
  bool FetchFolderNames(QStringList* list);

  void setReplyTimeout(int ms) { MyNewIMAP4.setReplyTimeout(ms); }

 private:
  QWidget* owner_;
  Imap4Client MyNewIMAP4;
};

}  // namespace brivelo
