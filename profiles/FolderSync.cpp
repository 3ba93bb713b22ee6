#include "FolderSync.h"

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

}  // namespace

FolderSync::FolderSync(QWidget* owner, ProfileEditor* editor, QAction* command, QObject* parent)
    : QObject(parent), owner_(owner), editor_(editor), command_(command) {}

FolderSync::~FolderSync() = default;

void FolderSync::Action_GetIMAPFolderListExecute() {
  if (busy()) return;
  ProfileEditor& e = *editor_;
  if (blank(e.Edit_IMAPHost->text()) || blank(e.Edit_IMAPLogin->text())) {
    ui::ShowErrorBox(owner_, _("You will need to complete IMAP4 data\nprior to loading the IMAP4 folder list."),
                     _("Error"));
    return;
  }
  FolderListRequest request;
  request.host = e.Edit_IMAPHost->text();
  request.port = e.JvValidateEdit_IMAPPort->text().toInt();
  request.login = e.Edit_IMAPLogin->text();
  request.password = e.Edit_IMAPPassword->text();
  const int timeoutSeconds = e.JvValidateEdit_POPTimeout->text().toInt();
  request.connectTimeoutMs = timeoutSeconds > 0 ? qMin(timeoutSeconds * 1000, kMaxConnectTimeoutMs)
                                                : kDefaultConnectTimeoutMs;
  request.replyLimitMs = replyLimitMs_;

  editorGeneration_ = e.generation();
  if (command_) command_->setEnabled(false);
  e.page()->setCursor(Qt::BusyCursor);
  fetch_ = std::make_unique<FolderListFetch>(request);
  connect(fetch_.get(), &FolderListFetch::fetched, this, &FolderSync::showResult, Qt::QueuedConnection);
  fetch_->start();
}

void FolderSync::showResult(const FolderListResult& result) {
  // The thread has said all it will; let it end before the messages block this one.
  if (fetch_) fetch_->wait();
  const bool sameProfile = editor_->generation() == editorGeneration_;
  end();
  using S = FolderListResult::Status;
  if (result.status == S::ConnectFailed) ui::ShowErrorBox(owner_, _("Error connecting to IMAP4 Server"), _("Error"));
  if (result.status != S::Listed || result.folders.isEmpty()) {
    ui::ShowErrorBox(owner_, _("Error retrieving IMAP4 folder list"), _("Error"));
  } else if (sameProfile) {
    // The editor still holds the profile the list was asked for.
    QComboBox* folders = editor_->ComboBox_IMAPFolder;
    folders->clear();
    folders->addItems(result.folders);
    folders->setCurrentIndex(0);
    folders->setEnabled(true);
  }
  emit finished();
}

void FolderSync::end() {
  fetch_.reset();
  editor_->page()->unsetCursor();
  if (command_) command_->setEnabled(true);
}

}  // namespace brivelo
