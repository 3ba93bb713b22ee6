// The program's one window: menu, toolbar, the six pages, status bar and tray icon,
// and the handlers of its commands. Work that belongs to another subsystem is a thin
// call into that subsystem's classes.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QSessionManager;
class QSystemTrayIcon;
class QTableWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace brivelo {

class ActivityLog;
class ConnectionTest;
class FolderSync;
class ProfileEditor;
class ProfileList;
struct RunNotice;
class ScrollText;
class TaskSetManager;
class Tfrm_dm;

class TFrm_Main : public QMainWindow {
  Q_OBJECT

 public:
  struct Options {
    Options(int splashWaitRounds = 501) : splashWaitRounds(splashWaitRounds) {}
    int splashWaitRounds;  // rounds of 10 ms that FormCreate blocks for the splash
    // Whether the desktop offers a tray now; the platform's answer unless a test sets it.
    std::function<bool()> trayProbe;
    int trayPollMs = 2000;  // how often the tray's coming and going is looked at
  };

  explicit TFrm_Main(Options options);
  TFrm_Main() : TFrm_Main(Options{}) {}
  ~TFrm_Main() override;

  // The data module exists from here on; activation may now start the tasks.
  void setDataModule(Tfrm_dm* dataModule);
  Tfrm_dm* dataModule() const { return dataModule_; }

  // Start-up.
  void FormCreate();
  void FormActivate();
  bool activated() const { return activated_; }

  // Reporting operations used by the other subsystems (main thread only).
  void UpdateStatusLine(int count);
  void AddLogLine(const QString& profile, const QString& message);

  // Task set (its work lives in TaskSetManager).
  void RefreshTaskSet();
  void StopAllTasks(bool immediately);
  TaskSetManager* taskSet() const { return taskSet_; }
  ProfileList* profileList() const { return profileList_.get(); }
  int taskCount() const;

  // Closing.
  void FormCloseQuery(bool& canClose);
  void FormClose();
  // SIGTERM or SIGINT: the Close command's road without a person to ask, so the first
  // one lets every run finish and the second stops them after the message in hand.
  void CloseBySignal();
  // The session is ending (log-off, shutdown): refused while tasks run.
  void CommitDataRequest(QSessionManager& manager);

  void FillAboutText();
  void TabSheet_AboutShow();
  void JvPageControl_MainResize();

  // Profile editor and folder list (their work lives in ProfileEditor and FolderSync).
  void Action_ProfileAddExecute();
  void Action_ProfileEditExecute();
  void Action_ProfileDeleteExecute();
  void Action_ProfileHistoryExecute();
  // The history of a profile's runs (the list's History button and the task panel's).
  void ShowHistory(qint32 accountId);
  // A profile that worked fails twice in a row, or works again: a word on the desktop,
  // unless turned off.
  void ShowNotice(const RunNotice& notice);
  void Action_ProfileUpdatePostExecute();
  void Action_ProfileUpdateCancelExecute();
  void Action_GetIMAPFolderListExecute();
  void Action_TestConnectionExecute();
  ProfileEditor* profileEditor() const { return editor_; }
  FolderSync* folderSync() const { return folderSync_.get(); }
  ConnectionTest* connectionTest() const { return connectionTest_.get(); }

  // Command handlers.
  void Action_SendToTrayExecute();
  void Action_BringToFrontExecute();
  void Action_CloseExecute();
  void Action_ShowTasksExecute();
  void Action_ShowProfilesExecute();
  void Action_ShowLogsExecute();
  void Action_ProgSettingsExecute();
  void Action_ProgSettingsPostExecute();
  void Action_ProgSettingsCancelExecute();
  void Action_LangFRExecute();
  void Action_LangDEExecute();
  void Action_LangENExecute();
  void Action_AboutExecute();
  void Action_AboutCloseExecute();
  void Action_AboutLicenseExecute();
  void Action_LogSaveExecute();
  void Action_LogClearExecute();
  // The tray icon's menu.
  void Action_ShowHideExecute();
  void Action_CheckAllNowExecute();
  // A click on the tray icon: a single click shows or hides the window, a double click
  // brings it to the front.
  void TrayIconActivated(int reason);

  int currentPageIndex() const;
  void showPage(int index);
  QString statusText() const;
  QString trayToolTip() const;
  bool trayAvailable() const;
  // The tray icon is up in a tray: only then may the window hide.
  bool trayIconShown() const { return trayShown_; }
  // Shows the icon when a tray has come, takes it down when the tray went (and brings a
  // hidden window back, as nothing else could).
  void TrayWatch();

  // Commands, one object each, shared by menu, toolbar and page buttons.
  QAction* Action_SendToTray = nullptr;
  QAction* Action_BringToFront = nullptr;
  QAction* Action_Close = nullptr;
  QAction* Action_ShowTasks = nullptr;
  QAction* Action_ShowProfiles = nullptr;
  QAction* Action_ShowLogs = nullptr;
  QAction* Action_ProgSettings = nullptr;
  QAction* Action_ProgSettingsPost = nullptr;
  QAction* Action_ProgSettingsCancel = nullptr;
  QAction* Action_LangFR = nullptr;
  QAction* Action_LangDE = nullptr;
  QAction* Action_LangEN = nullptr;
  QAction* Action_About = nullptr;
  QAction* Action_AboutClose = nullptr;
  QAction* Action_AboutLicense = nullptr;
  QAction* Action_LogSave = nullptr;
  QAction* Action_LogClear = nullptr;
  QAction* Action_ProfileAdd = nullptr;
  QAction* Action_ProfileEdit = nullptr;
  QAction* Action_ProfileDelete = nullptr;
  QAction* Action_ProfileHistory = nullptr;
  QAction* Action_ProfileUpdatePost = nullptr;
  QAction* Action_ProfileUpdateCancel = nullptr;
  QAction* Action_GetIMAPFolderList = nullptr;
  QAction* Action_TestConnection = nullptr;
  QAction* Action_ShowHide = nullptr;
  QAction* Action_CheckAllNow = nullptr;
  QAction* Action_Quit = nullptr;

  // Controls.
  QToolBar* ToolBarMain = nullptr;
  QStackedWidget* JvPageControl_Main = nullptr;
  QLabel* StatusPanel0 = nullptr;
  QLabel* StatusPanel1 = nullptr;
  QWidget* TabSheet_Activity = nullptr;
  QWidget* TabSheet_Profiles = nullptr;
  QWidget* TabSheet_Logs = nullptr;
  QWidget* TabSheet_EditProfile = nullptr;
  QWidget* TabSheet_ProgSettings = nullptr;
  QWidget* TabSheet_About = nullptr;
  QScrollArea* ScrollBox_main = nullptr;
  QWidget* ActivityBox = nullptr;  // the scroll area's content, parent of the task panels
  QPlainTextEdit* Memo_Log = nullptr;
  QTableWidget* KStringGrid_Profiles = nullptr;
  QLabel* JvNavPanelHeader_ProfileEdit = nullptr;
  ScrollText* JvScrollText_About = nullptr;
  QLabel* JvLabel_Mailto = nullptr;
  QCheckBox* CheckBox_SettingsStartinTray = nullptr;
  QCheckBox* CheckBox_SettingsAutostart = nullptr;  // shows whether the autostart entry is there
  QCheckBox* CheckBox_SettingsNotifications = nullptr;
  QSystemTrayIcon* TrayIcon_Main = nullptr;
  QMenu* Menu_Tray = nullptr;
  QTimer* Timer_Close = nullptr;
  QTimer* Timer_Tray = nullptr;

  // Window state.
  bool CloseRequested = false;
  int PreviousPageIndex = 0;

 signals:
  // The window accepted its close: the program ends, whether the window was shown,
  // minimised, in the tray or never shown.
  void closedForGood();

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildForm();
  QAction* makeAction(const char* name, const char* caption, const char* menuText, const char* hint, int glyph,
                      void (TFrm_Main::*handler)());
  QWidget* makePage(const char* name, const char* header, QWidget* body, const QList<QAction*>& buttons,
                    QAction* bottomButton = nullptr);
  void switchLanguage(const QString& code);
  // Leaving the editor with changes not saved asks Save, Discard or stay; false: stay.
  bool mayLeaveEditor();
  // Ends what the editor is waiting for from a server.
  void cancelServerWork();

  Options options_;
  Tfrm_dm* dataModule_ = nullptr;
  bool activated_ = false;
  std::unique_ptr<ActivityLog> log_;
  std::unique_ptr<ProfileList> profileList_;
  TaskSetManager* taskSet_ = nullptr;
  ProfileEditor* editor_ = nullptr;
  std::unique_ptr<FolderSync> folderSync_;
  std::unique_ptr<ConnectionTest> connectionTest_;
  QString statusText_;
  bool asking_ = false;  // a closing question is on screen
  bool trayShown_ = false;
};

}  // namespace brivelo
