// The window's start-up, its command handlers and its closing; the form itself is
// built in U_main_form.cpp.
#include "U_main.h"

#include "AboutText.h"
#include "ActivityLog.h"
#include "ConnectionTest.h"
#include "DesktopNotice.h"
#include "FolderSync.h"
#include "MessageBoxes.h"
#include "PageIndex.h"
#include "ProfileEditor.h"
#include "ProfileList.h"
#include "ProgramFolders.h"
#include "RunHistory.h"
#include "RunNotices.h"
#include "QtTranslations.h"
#include "SessionAutostart.h"
#include "TaskSetManager.h"
#include "Translation.h"
#include "U_global.h"
#include "U_dm.h"
#include "U_mailmovethread.h"
#include "WindowTranslator.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSessionManager>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace brivelo {

namespace {

const char kCaption[] = "Brivelo 0.9.3.1 beta";

}  // namespace

// buildForm must come first: FormCreate uses the timers, tray icon, log and status label it
// creates.
TFrm_Main::TFrm_Main(Options options) : options_(options) {
  buildForm();
  FormCreate();
}

TFrm_Main::~TFrm_Main() {
  // Tasks still running end while every window part they touch is still there.
  delete taskSet_;
  // Nulled so that taskCount() and the other task-set forwarders see no manager during the rest of
  // destruction.
  taskSet_ = nullptr;
}

bool TFrm_Main::eventFilter(QObject* watched, QEvent* e) {
  // Resizing the page stack refits the profile grid's columns. Every event still goes on to the
  // base filter.
  if (watched == JvPageControl_Main && e->type() == QEvent::Resize) JvPageControl_MainResize();
  return QMainWindow::eventFilter(watched, e);
}

void TFrm_Main::JvPageControl_MainResize() { profileList_->FitProfileGridColumns(); }

void TFrm_Main::FormCreate() {
  ui::TranslateComponent(this);
  PreviousPageIndex = 0;
  Timer_Close->stop();
  UpdateStatusLine(0);
  log_->clear();
  CloseRequested = false;
  AppVars().AppPath = QCoreApplication::applicationDirPath() + QLatin1Char('/');
  // Settings are loaded before the language is selected, so the saved language decides the first
  // translation pass.
  LoadSettings();
  l10n::SelectLanguage(AppVars().Language);
  l10n::InstallQtTranslations(l10n::CurrentLanguage());
  ui::RetranslateComponent(this);
  // Checks the tray once now instead of waiting for the first poll tick.
  TrayWatch();
  Timer_Tray->start(options_.trayPollMs);
  // Only sets the minimised state. changeEvent then sends the window to the tray when one is
  // there.
  if (AppVars().RunMinimized) setWindowState(windowState() | Qt::WindowMinimized);
  setWindowTitle(QString::fromLatin1(kCaption));
  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(kCaption));
  // Blocks the GUI thread for splashWaitRounds × 10 ms. The default of 501 rounds is about 5 s,
  // and 0 skips the wait.
  for (int i = 0; i < options_.splashWaitRounds; ++i) QThread::msleep(10);
}

void TFrm_Main::setDataModule(Tfrm_dm* dataModule) {
  dataModule_ = dataModule;
  TaskSetHost host;
  // Each callback captures `this`, so the manager must not outlive the window. The destructor and
  // FormClose delete it first.
  host.UpdateStatusLine = [this](int count) { UpdateStatusLine(count); };
  host.AddLogLine = [this](const QString& profile, const QString& message) { AddLogLine(profile, message); };
  host.CloseRequested = [this] { return CloseRequested; };
  host.SetCloseTimer = [this](bool on) {
    if (on) Timer_Close->start();
    else Timer_Close->stop();
  };
  host.SetEditActionsEnabled = [this](bool on) {
    Action_ProfileEdit->setEnabled(on);
    Action_ProfileDelete->setEnabled(on);
    Action_ProfileHistory->setEnabled(on);
  };
  host.Notify = [this](const RunNotice& notice) { ShowNotice(notice); };
  host.ShowHistory = [this](qint32 accountId) { ShowHistory(accountId); };
  host.ActivityBox = ActivityBox;
  // Any earlier manager is removed before the new one is built, so only one task set exists at a
  // time.
  delete taskSet_;
  taskSet_ = new TaskSetManager(dataModule, profileList_.get(), std::move(host), this);
  editor_->setDataModule(dataModule);
}

bool TFrm_Main::event(QEvent* e) {
  // Tasks start on the first activation only after a data module is set. An earlier activation
  // does nothing, and a later one then runs FormActivate once.
  if (e->type() == QEvent::WindowActivate && !activated_ && dataModule_) FormActivate();
  return QMainWindow::event(e);
}

void TFrm_Main::FormActivate() {
  // Set first, so an activation arriving while this runs does not start it again.
  activated_ = true;
  RefreshTaskSet();
  FillAboutText();
  showPage(kActivity);
}

void TFrm_Main::RefreshTaskSet() {
  if (taskSet_) taskSet_->RefreshTaskSet();
}

void TFrm_Main::StopAllTasks(bool immediately) {
  if (taskSet_) taskSet_->StopAllTasks(immediately);
}

// With no manager there are no tasks, so closing is allowed.
int TFrm_Main::taskCount() const { return taskSet_ ? taskSet_->count() : 0; }

// ---- Closing -------------------------------------------------------------------------

void TFrm_Main::closeEvent(QCloseEvent* e) {
  // The window's own close button is the user leaving, as the Close command is.
  if (e->spontaneous() && !mayLeaveEditor()) {
    e->ignore();
    return;
  }
  bool canClose = false;
  // canClose comes back true only when no task runs. Otherwise the window stays open this time.
  FormCloseQuery(canClose);
  if (!canClose) {
    e->ignore();
    return;
  }
  FormClose();
  e->accept();
  // Emitted only after FormClose, so settings are already saved when the program ends.
  emit closedForGood();
}

void TFrm_Main::FormCloseQuery(bool& canClose) {
  // With tasks running, the answer is always false here. The first question asks for a graceful
  // stop and the second for an immediate one.
  canClose = taskCount() == 0;
  if (canClose) return;
  // One question at a time: a close timer tick while one is open asks nothing more.
  if (asking_) return;
  asking_ = true;
  if (!CloseRequested) {
    if (ui::AskYesNo(this, _("Would you like to close the application ?\nThe application will close once all running "
                             "tasks finished.\nIf you would like to stop the application immediately\nplease click "
                             "one more time the \"Close\" Button"),
                     _("Confirmation"))) {
      StopAllTasks(false);
      CloseRequested = true;
    }
  } else if (ui::AskYesNo(this, _("Would you like to stop all activity immediately\nand stop the application ?"),
                          _("Confirmation"))) {
    StopAllTasks(true);
  }
  asking_ = false;
}

void TFrm_Main::FormClose() {
  // Server waits end before the task set is deleted, so neither can hold the close up.
  cancelServerWork();  // a server that keeps us waiting must not keep the program alive
  delete taskSet_;  // empty by now; a task still in it is stopped first
  taskSet_ = nullptr;
  SaveSettings();
}

void TFrm_Main::CloseBySignal() {
  // Three stages, as with the Close command: close when idle, else ask tasks to finish, and on a
  // repeat stop them at once.
  if (taskCount() == 0) {
    close();
  } else if (!CloseRequested) {
    StopAllTasks(false);
    CloseRequested = true;
  } else {
    StopAllTasks(true);
  }
}

void TFrm_Main::CommitDataRequest(QSessionManager& manager) {
  if (taskCount() == 0) return;  // ends at once; the close handler does not run
  // The question is only offered when the session allows interaction, and interaction is released
  // before cancelling.
  if (manager.allowsInteraction()) {
    bool canClose = false;
    FormCloseQuery(canClose);
    manager.release();
  }
  // Reached whenever tasks run, so the session end is refused whatever the answer was.
  manager.cancel();
}

void TFrm_Main::FillAboutText() {
  JvScrollText_About->setLines(AboutLines());
  JvLabel_Mailto->setText(QStringLiteral("<a href=\"mailto:%1\" style=\"color:#0000ff; font-weight:bold; "
                                         "text-decoration:underline\">%2</a>")
                              .arg(QString::fromLatin1(kContactAddress), QString::fromLatin1(kCopyrightLine).toHtmlEscaped()));
  JvScrollText_About->start();
}

void TFrm_Main::TabSheet_AboutShow() { FillAboutText(); }

// ---- Profile editor ------------------------------------------------------------------

void TFrm_Main::Action_ProfileAddExecute() { editor_->Action_ProfileAddExecute(); }
void TFrm_Main::Action_ProfileEditExecute() { editor_->Action_ProfileEditExecute(); }
void TFrm_Main::Action_ProfileDeleteExecute() { editor_->Action_ProfileDeleteExecute(); }

void TFrm_Main::Action_ProfileHistoryExecute() {
  const QString id = profileList_->SelectedProfileId();
  // An empty id means no row is selected.
  if (!id.isEmpty()) ShowHistory(id.toInt());
}

void TFrm_Main::ShowHistory(qint32 accountId) {
  if (!dataModule_) return;
  const int row = profileList_->RowOf(accountId);
  // The name comes from the list when the profile has a row there, else from a running task's
  // hand-over, else it stays empty.
  QString name = row >= 0 ? profileList_->Cell(QStringLiteral("profilename"), row) : QString();
  if (row < 0 && taskSet_)
    if (const TMailMoveThread* task = taskSet_->find(accountId)) name = task->ReadHandOver().AccountName;
  ShowRunHistory(this, dataModule_->ZConnection_main, accountId, name);
}

void TFrm_Main::ShowNotice(const RunNotice& notice) {
  if (!AppVars().Notifications) return;
  // Failing notices are marked as such for the desktop message.
  ShowDesktopNotice(TrayIcon_Main, trayShown_, notice.title, notice.body, notice.kind == RunNotice::Kind::Failing);
}

void TFrm_Main::Action_ProfileUpdatePostExecute() { editor_->Action_ProfileUpdatePostExecute(); }
void TFrm_Main::Action_ProfileUpdateCancelExecute() { editor_->Action_ProfileUpdateCancelExecute(); }
void TFrm_Main::Action_GetIMAPFolderListExecute() { folderSync_->Action_GetIMAPFolderListExecute(); }
void TFrm_Main::Action_TestConnectionExecute() { connectionTest_->Action_TestConnectionExecute(); }

void TFrm_Main::cancelServerWork() {
  // Each helper is checked because closing can come before they exist.
  if (folderSync_) folderSync_->cancel();
  if (connectionTest_) connectionTest_->cancel();
}

bool TFrm_Main::mayLeaveEditor() {
  // Asks nothing unless the editor page is showing and the profile has changes.
  if (currentPageIndex() != kEditProfile || !editor_->isModified()) return true;
  switch (ui::AskSaveDiscardOrStay(this, _("The profile has changes that are not saved.\nDo you want to save them?"),
                                   _("Confirmation"))) {
    // Stays on the page when saving fails.
    case ui::UnsavedChoice::Save: return editor_->save();
    case ui::UnsavedChoice::Discard: editor_->discardChanges(); return true;
    case ui::UnsavedChoice::Stay: return false;
  }
  // Reached only for a value outside the three choices, and keeps the user in the editor.
  return false;
}

// ---- Frame -------------------------------------------------------------------------

int TFrm_Main::currentPageIndex() const { return JvPageControl_Main->currentIndex(); }

void TFrm_Main::showPage(int index) {
  // Going to the editor never asks. Leaving it may be refused, and the page then stays.
  if (index != kEditProfile && !mayLeaveEditor()) return;
  JvPageControl_Main->setCurrentIndex(index);
}

QString TFrm_Main::statusText() const { return statusText_; }

QString TFrm_Main::trayToolTip() const { return TrayIcon_Main->toolTip(); }

bool TFrm_Main::trayAvailable() const {
  // A test's probe replaces the platform's answer completely.
  return options_.trayProbe ? options_.trayProbe() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TFrm_Main::TrayWatch() {
  const bool available = trayAvailable();
  if (available && !trayShown_) {
    // A tray that started after us (common at login), or came back: put the icon in it.
    TrayIcon_Main->hide();
    TrayIcon_Main->show();
    trayShown_ = true;
  } else if (!available && trayShown_) {
    TrayIcon_Main->hide();
    trayShown_ = false;
    // A window in the tray has lost its way back: show it, minimised.
    if (!isVisible()) showMinimized();
  }
}

void TFrm_Main::UpdateStatusLine(int count) {
  // count < 1 reads "idle". Otherwise "%s" takes the number, so 3 gives "3 profile(s) actif"
  // before translation.
  statusText_ = count < 1 ? _("idle") : _("%s profile(s) actif").replace(QLatin1String("%s"), QString::number(count));
  StatusPanel0->setText(statusText_);
  // The tray tooltip follows the status line on every update.
  TrayIcon_Main->setToolTip(QStringLiteral("Brivelo : ") + statusText_);
}

void TFrm_Main::Action_ShowTasksExecute() { showPage(kActivity); }
void TFrm_Main::Action_ShowProfilesExecute() { showPage(kProfiles); }
void TFrm_Main::Action_ShowLogsExecute() { showPage(kLogs); }

void TFrm_Main::Action_SendToTrayExecute() {
  // The tray is looked at again now so that hiding never relies on a state up to one poll old.
  TrayWatch();
  if (!trayShown_) {
    // No tray to come back from: minimise like any window instead of vanishing.
    showMinimized();
    return;
  }
  hide();
}

void TFrm_Main::Action_BringToFrontExecute() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  // Clears both minimised and maximised, so the window always comes back at its normal size.
  setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
  showNormal();
  raise();
  activateWindow();
}

void TFrm_Main::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // The minimise button sends the window to the tray, where there is one.
  if (e->type() == QEvent::WindowStateChange && isMinimized() && isVisible()) {
    TrayWatch();
    if (trayShown_)
      QTimer::singleShot(0, this, [this] {
        if (isMinimized() && trayShown_) hide();
      });
  }
}

void TFrm_Main::Action_ShowHideExecute() {
  // Only a shown, non-minimised window goes to the tray. A hidden or minimised one is brought
  // forward.
  if (isVisible() && !isMinimized()) Action_SendToTrayExecute();
  else Action_BringToFrontExecute();
}

void TFrm_Main::Action_CheckAllNowExecute() {
  // Does nothing before a data module has created the task set.
  if (taskSet_) taskSet_->RunAllNow();
}

void TFrm_Main::TrayIconActivated(int reason) {
  // Trays that speak the StatusNotifierItem protocol may never report a double click.
  if (reason == QSystemTrayIcon::Trigger) Action_ShowHideExecute();
  else if (reason == QSystemTrayIcon::DoubleClick) Action_BringToFrontExecute();
}

void TFrm_Main::Action_CloseExecute() {
  // A close from the timer has no user to ask about the editor. Stopping the timer keeps it from
  // firing again while close() asks its question.
  if (sender() == Timer_Close) Timer_Close->stop();
  else if (!mayLeaveEditor()) return;
  close();
}

// ---- Settings page -------------------------------------------------------------------

void TFrm_Main::Action_ProgSettingsExecute() {
  // Saved before switching, so Save and Cancel return to the page the user came from.
  PreviousPageIndex = currentPageIndex();
  showPage(kSettings);
  CheckBox_SettingsStartinTray->setChecked(AppVars().RunMinimized);
  // Read from the entry file itself, so a change made outside the program shows here.
  CheckBox_SettingsAutostart->setChecked(autostart::IsEnabled());
  CheckBox_SettingsNotifications->setChecked(AppVars().Notifications);
}

void TFrm_Main::Action_ProgSettingsPostExecute() {
  AppVars().RunMinimized = CheckBox_SettingsStartinTray->isChecked();
  AppVars().Notifications = CheckBox_SettingsNotifications->isChecked();
  // Stores the language in use now, so a choice from the language menu is kept on the next start.
  AppVars().Language = l10n::CurrentLanguage();
  SaveSettings();
  // Only a change touches the entry, so one edited by hand stays as it is.
  const bool wanted = CheckBox_SettingsAutostart->isChecked();
  QString error;
  if (wanted != autostart::IsEnabled() &&
      !(wanted ? autostart::Enable(QCoreApplication::applicationFilePath(), &error) : autostart::Disable(&error)))
    ui::ShowErrorBox(this, _("The entry that starts the program with the desktop session could not be saved:\n%s")
                               .replace(QLatin1String("%s"), error),
                     _("Error"));
  showPage(PreviousPageIndex);
}

void TFrm_Main::Action_ProgSettingsCancelExecute() { showPage(PreviousPageIndex); }

void TFrm_Main::switchLanguage(const QString& code) {
  // Messages, then Qt's own strings, then the widgets and the editor's items, and finally the task
  // panels through the task set refresh.
  l10n::SelectLanguage(code);
  l10n::InstallQtTranslations(code);
  ui::RetranslateComponent(this);
  if (editor_) editor_->RetranslateItems();
  RefreshTaskSet();
}

void TFrm_Main::Action_LangFRExecute() { switchLanguage(QStringLiteral("FR_fr")); }
void TFrm_Main::Action_LangDEExecute() { switchLanguage(QStringLiteral("DE_de")); }
void TFrm_Main::Action_LangENExecute() { switchLanguage(QStringLiteral("EN_en")); }

// ---- About page ----------------------------------------------------------------------

void TFrm_Main::Action_AboutExecute() {
  PreviousPageIndex = currentPageIndex();
  showPage(kAbout);
}

void TFrm_Main::Action_AboutCloseExecute() { showPage(PreviousPageIndex); }

void TFrm_Main::Action_AboutLicenseExecute() {
  const QString code = l10n::CurrentLanguage();
  // German selects lizenz.txt and English license.txt. French, and any other code, selects
  // licence.txt.
  const QString name = code == QLatin1String("DE_de")   ? QStringLiteral("lizenz.txt")
                       : code == QLatin1String("EN_en") ? QStringLiteral("license.txt")
                                                        : QStringLiteral("licence.txt");
  // Looked for in the program's read-only folder derived from AppPath.
  const QString path = LocateProgramFolders(AppVars().AppPath).readOnly + name;
  if (QFileInfo::exists(path)) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return;
  }
  ui::ShowErrorBox(this, _("The license file could not be found.\nPlease recover the file from a proper setup."),
                   _("Error"));
}

// ---- Log page ------------------------------------------------------------------------

void TFrm_Main::AddLogLine(const QString& profile, const QString& message) { log_->AddLogLine(profile, message); }

void TFrm_Main::Action_LogClearExecute() {
  if (ui::AskYesNo(this, _("Are you sure you want to clear the logs ?"), _("Confirmation"))) log_->clear();
}

void TFrm_Main::Action_LogSaveExecute() {
  // In the user's documents (the program's own folder is no place for them), named by the day.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Falls back to the home folder when there is no documents folder or it does not exist.
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  // The suggested name carries today's date in yyyy-MM-dd form, and the dialog may change it.
  const QString name = QStringLiteral("brivelo-log-%1.txt").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
  const QString path = ui::AskSaveFileName(this, QDir(folder).filePath(name));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  QString error;
  // On failure the error text from saveLines is shown as it is.
  if (!ActivityLog::saveLines(log_->lines(), path, &error)) ui::ShowErrorBox(this, error, _("Error"));
}

}  // namespace brivelo
