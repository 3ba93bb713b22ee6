#include "FolderSync.h"

#include "CertificateQuestion.h"
#include "MessageBoxes.h"
#include "ProfileEditor.h"
#include "Translation.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

namespace brivelo {

namespace {

bool blank(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 0x20 && c.unicode() != 0x7f) return false;
  return true;
}

struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

void FolderSync::Action_GetIMAPFolderListExecute(ProfileEditor& editor) {
  if (blank(editor.Edit_IMAPHost->text()) || blank(editor.Edit_IMAPLogin->text())) {
    ui::ShowErrorBox(owner_, _("You will need to complete IMAP4 data\nprior to loading the IMAP4 folder list."),
                     _("Error"));
    return;
  }
  QStringList names;
  bool ok = false;
  TlsSettings tls;
  tls.security = Security(editor.ComboBox_IMAPSecurity->currentIndex());
  tls.pinSha256 = editor.imap4CertSha256();
  const int timeoutSeconds = editor.JvValidateEdit_POPTimeout->text().toInt();
  const int connectMs = timeoutSeconds > 0 && timeoutSeconds < 86400 ? timeoutSeconds * 1000 : kDefaultConnectTimeoutMs;
  for (bool retried = false;; retried = true) {
    bool connected = false;
    {
      WaitCursor wait;
      connected = ConnectFolderServer(editor.Edit_IMAPLogin->text(), editor.Edit_IMAPPassword->text(),
                                      editor.Edit_IMAPHost->text(), editor.JvValidateEdit_IMAPPort->text().toInt(),
                                      connectMs, tls);
      if (connected) ok = FetchFolderNames(&names);
    }
    if (connected) break;
    // A certificate that did not verify: the user may trust exactly this one, once asked.
    const ConnectionFailure failure = MyNewIMAP4.failure();
    if (!retried && failure.kind == ConnectionFailure::Kind::Untrusted &&
        AskToTrustCertificate(owner_, editor.Edit_IMAPHost->text(), failure.certificate)) {
      tls.pinSha256 = CertificateSha256(failure.certificate);
      editor.setImap4CertSha256(tls.pinSha256);  // stored with the profile on Save
      continue;
    }
    ui::ShowErrorBox(owner_, _("Error connecting to IMAP4 Server"), _("Error"));
    break;
  }
  if (names.isEmpty() || !ok) {
    ui::ShowErrorBox(owner_, _("Error retrieving IMAP4 folder list"), _("Error"));
  } else {
    editor.ComboBox_IMAPFolder->clear();
    editor.ComboBox_IMAPFolder->addItems(names);
    editor.ComboBox_IMAPFolder->setCurrentIndex(0);
    editor.ComboBox_IMAPFolder->setEnabled(true);
  }
  DisconnectFolderServer();
}

bool FolderSync::ConnectFolderServer(const QString& login, const QString& password, const QString& host, int port,
                                     int connectTimeoutMs, const TlsSettings& tls) {
  DisconnectFolderServer();
  if (port <= 0 || port > 65535) return false;
  if (!MyNewIMAP4.connectToHost(host, quint16(port), connectTimeoutMs, tls)) {
    DisconnectFolderServer();
    return false;
  }
  // Login and password travel so that the server gets exactly their characters.
  if (MyNewIMAP4.state() == Imap4Client::State::NotAuthenticated) MyNewIMAP4.login(login.toUtf8(), password.toUtf8());
  return MyNewIMAP4.state() == Imap4Client::State::Authenticated;
}

void FolderSync::DisconnectFolderServer() {
  if (MyNewIMAP4.isConnected()) MyNewIMAP4.logout();
  MyNewIMAP4.close();
}

bool FolderSync::FetchFolderNames(QStringList* list) {
  const auto names = MyNewIMAP4.list();
  if (!names) return false;
  *list = *names;
  return true;
}

}  // namespace brivelo
