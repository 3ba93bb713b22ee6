#include "FolderSync.h"

#include "CertificateQuestion.h"
#include "ConnectionFailure.h"
#include "FolderChoice.h"
#include "MessageBoxes.h"
#include "ProfileEditor.h"
#include "Translation.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

namespace brivelo {

namespace {

bool blank(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 0x20 && c.unicode() != 0x7f) return false;
  return true;
}

// Why it failed, as the log says it; the server's or the system's words otherwise.
QString reason(const FolderListResult& result) {
  const QString detail = FailureDetail(result.failure);
  return detail.isEmpty() ? OneLine(result.errorText) : detail;
}

}  // namespace

FolderSync::FolderSync(QWidget* owner, ProfileEditor* editor, QAction* command, QObject* parent)
    : QObject(parent), owner_(owner), editor_(editor), command_(command) {}

FolderSync::~FolderSync() {
  if (fetch_) {
    fetch_->disconnect(this);
    fetch_->cancel();
  }
}

void FolderSync::Action_GetIMAPFolderListExecute() {
  if (busy() || editor_->isBusy()) return;
  ProfileEditor& e = *editor_;
  if (blank(e.Edit_IMAPHost->text()) || blank(e.Edit_IMAPLogin->text())) {
    ui::ShowErrorBox(owner_, _("You will need to complete IMAP4 data\nprior to loading the IMAP4 folder list."),
                     _("Error"));
    return;
  }
  if (!e.checkImap4Server()) return;
  FolderListRequest request;
  request.host = e.Edit_IMAPHost->text();
  request.port = e.JvValidateEdit_IMAPPort->text().toInt();
  request.login = e.Edit_IMAPLogin->text();
  request.password = e.Edit_IMAPPassword->text();
  const int timeoutSeconds = e.JvValidateEdit_POPTimeout->text().toInt();
  request.connectTimeoutMs = timeoutSeconds > 0 ? qMin(timeoutSeconds * 1000, kMaxConnectTimeoutMs)
                                                : kDefaultConnectTimeoutMs;
  request.replyLimitMs = replyLimitMs_;
  request.tls.security = SecurityFromStored(e.ComboBox_IMAPSecurity->currentIndex());
  request.tls.pinSha256 = e.imap4CertSha256();

  editorGeneration_ = e.generation();
  trustAsked_ = false;
  start(request);
}

void FolderSync::start(const FolderListRequest& request) {
  request_ = request;
  if (command_) command_->setEnabled(false);
  editor_->setBusy(gettext_noop("Asking the IMAP4 server for its folders..."), [this] { cancel(); });
  fetch_ = std::make_unique<FolderListFetch>(request);
  connect(fetch_.get(), &FolderListFetch::fetched, this, &FolderSync::showResult, Qt::QueuedConnection);
  fetch_->start();
}

void FolderSync::cancel() {
  if (!fetch_) return;
  fetch_->disconnect(this);
  fetch_->cancel();
  fetch_->wait();
  end();
  emit finished();
}

bool FolderSync::retryTrusting(const FolderListResult& result) {
  if (!AskToTrustCertificate(owner_, request_.host, result.certificate)) return false;
  // A pin must never land in another profile than the one it was asked for.
  if (editor_->generation() != editorGeneration_) return false;
  FolderListRequest retry = request_;
  retry.tls.pinSha256 = CertificateSha256(result.certificate);
  editor_->setImap4CertSha256(retry.tls.pinSha256);  // stored with the profile on Save
  trustAsked_ = true;
  start(retry);
  return true;
}

void FolderSync::showResult(const FolderListResult& result) {
  // Only the running fetch's answer counts; one cancelled may still be on its way.
  if (!fetch_ || sender() != fetch_.get()) return;
  // The thread has said all it will; let it end before the messages block this one.
  fetch_->wait();
  const bool sameProfile = editor_->generation() == editorGeneration_;
  end();
  using S = FolderListResult::Status;
  // A certificate that did not verify: the user may trust exactly this one, once asked,
  // and only for the profile the fetch was made for.
  if (result.status == S::CertificateUntrusted && sameProfile && !trustAsked_ && retryTrusting(result)) return;
  // One box per failure, saying why.
  if (result.status == S::ConnectFailed || result.status == S::CertificateUntrusted) {
    ui::ShowErrorBox(owner_, FormatText(_("Error connecting to IMAP4 Server:\n%s"), {reason(result)}), _("Error"));
  } else if (result.status == S::ListFailed) {
    ui::ShowErrorBox(owner_, FormatText(_("Error retrieving IMAP4 folder list:\n%s"), {reason(result)}), _("Error"));
  } else if (result.folders.isEmpty()) {
    ui::ShowErrorBox(owner_, _("Error retrieving IMAP4 folder list"), _("Error"));
  } else if (sameProfile) {
    // The editor still holds the profile the list was asked for; its folder stays chosen.
    QComboBox* folders = editor_->ComboBox_IMAPFolder;
    FillFolderChoice(folders, result.folders, ChosenFolder(folders));
    folders->setEnabled(true);
  }
  emit finished();
}

void FolderSync::end() {
  fetch_.reset();
  editor_->clearBusy();
  if (command_) command_->setEnabled(true);
}

}  // namespace brivelo
