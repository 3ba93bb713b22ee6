// Builds the window: its commands, menus, toolbar, pages, status bar and tray icon.
#include "U_main.h"
#include "PageIndex.h"

#include "AboutText.h"
#include "ActivityLog.h"
#include "ConnectionTest.h"
#include "FolderSync.h"
#include "ProfileEditor.h"
#include "Icons.h"
#include "MessageBoxes.h"
#include "PageHeader.h"
#include "TextFit.h"
#include "WrappingButtons.h"
#include "ProfileList.h"
#include "TaskSetManager.h"
#include "Translation.h"
#include "U_global.h"
#include "WindowTranslator.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QSessionManager>
#include <QTableWidget>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace brivelo {

using icons::Glyph;

namespace {

// Picture above caption; a caption too long for one line wraps and the button grows.
QToolButton* makeFlatButton(QAction* action, QWidget* parent, QSize size) {
  // The FlatButton keeps the given size; setDefaultAction makes the button take its text, icon,
  // tool tip and enabled state from the action, and trigger it when clicked.
  auto* button = new ui::FlatButton(size, parent);
  button->setDefaultAction(action);
  return button;
}

}  // namespace

// Builds an action owned by the window, with `name` as its object name. `menuText`, with its &
// shortcut, falls back to `caption`. `caption`, when given, is the text under the icon on toolbar
// and page buttons. A negative `glyph` means no icon. A null `hint` marks the action for buttons
// without a tool tip. A null `handler` leaves triggered unconnected.
QAction* TFrm_Main::makeAction(const char* name, const char* caption, const char* menuText, const char* hint,
                               int glyph, void (TFrm_Main::*handler)()) {
  auto* action = new QAction(this);
  action->setObjectName(QLatin1String(name));
  // Example: Action_ProgSettingsPost passes "Save" and no menu text, so its text and its icon text
  // are both "Save".
  action->setText(QString::fromUtf8(menuText ? menuText : caption));
  if (caption) action->setIconText(QString::fromUtf8(caption));
  if (hint) action->setToolTip(QString::fromUtf8(hint));
  else action->setProperty(ui::FlatButton::kNoHint, true);  // its buttons show no tool tip
  if (glyph >= 0) action->setIcon(icons::icon(Glyph(glyph)));
  if (handler) connect(action, &QAction::triggered, this, handler);
  return action;
}

// Returns a page with no parent. A PageHeader strip sits on top; below it `body` stretches over
// the free width beside an optional column of page buttons, and `bottomButton` is pinned to the
// foot of that column. The caller adds the page to the stacked widget, which then owns it.
QWidget* TFrm_Main::makePage(const char* name, const char* header, QWidget* body, const QList<QAction*>& buttons,
                             QAction* bottomButton) {
  auto* page = new QWidget;
  page->setObjectName(QLatin1String(name));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* headerStrip = new ui::PageHeader(header ? QString::fromUtf8(header) : QString(), page);
  // buildForm finds the editor's header by this `<page>_Header` name, so renaming it here breaks
  // that lookup.
  headerStrip->setObjectName(QLatin1String(name) + QLatin1String("_Header"));
  layout->addWidget(headerStrip);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(body, 1);
  // A page with no buttons, such as Activity, gets no column, and its body takes the full width.
  if (!buttons.isEmpty() || bottomButton) {
    auto* column = new QWidget(page);
    column->setObjectName(QLatin1String(name) + QLatin1String("_Buttons"));
    // 117 = 10 + 97 + 10: the left and right margins around a button 97 pixels wide.
    column->setFixedWidth(117);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(10, 8, 10, 8);
    col->setSpacing(15);  // one button per 80-pixel row
    for (QAction* a : buttons) col->addWidget(makeFlatButton(a, column, QSize(97, 65)));
    // The stretch takes the spare height, which pushes `bottomButton` to the foot of the column
    // and the other buttons to its top.
    col->addStretch(1);
    if (bottomButton) col->addWidget(makeFlatButton(bottomButton, column, QSize(97, 65)));
    row->addWidget(column);
  }
  // Stretch 1 gives the row all the height under the header.
  layout->addLayout(row, 1);
  return page;
}

// Order matters here. The actions come first because the menus, toolbar, pages and tray menu all
// refer to them. profileList_ and editor_ must exist before the objects they are handed to.
void TFrm_Main::buildForm() {
  setObjectName(QStringLiteral("Frm_Main"));
  resize(717, 465);
  setWindowIcon(icons::icon(Glyph::Program));

  using G = Glyph;
  // Each action's object name equals its member name. Here the actions with a null menu text
  // appear only on buttons, never in a menu.
  Action_SendToTray = makeAction("Action_SendToTray", "Send to tray", "&Send to tray",
                                 "Hides the application main window", int(G::Tray), &TFrm_Main::Action_SendToTrayExecute);
  // It has no text, icon or hint and is placed in no menu, toolbar or page here; this call gives
  // it only its handler connection.
  Action_BringToFront = makeAction("Action_BringToFront", nullptr, "", nullptr, -1, &TFrm_Main::Action_BringToFrontExecute);
  Action_Close = makeAction("Action_Close", "Close", "&Close", "Closes the program as soon as possible", int(G::Close),
                            &TFrm_Main::Action_CloseExecute);
  Action_ShowTasks = makeAction("Action_ShowTasks", "Show Activity", "Sh&ow Activity", "Switches to the activity window",
                                int(G::Activity), &TFrm_Main::Action_ShowTasksExecute);
  Action_ShowProfiles = makeAction("Action_ShowProfiles", "Show Profiles", "S&how Profiles",
                                   "Switches to the profilelist window", int(G::Profiles),
                                   &TFrm_Main::Action_ShowProfilesExecute);
  Action_ShowLogs = makeAction("Action_ShowLogs", "Show Logs", "&Show Logs", "Switches to the log window", int(G::Logs),
                               &TFrm_Main::Action_ShowLogsExecute);
  Action_ProgSettings = makeAction("Action_ProgSettings", "Settings", "&Settings", "Shows the settings window",
                                   int(G::Settings), &TFrm_Main::Action_ProgSettingsExecute);
  Action_ProgSettingsPost = makeAction("Action_ProgSettingsPost", "Save", nullptr, "Saves the program settings",
                                       int(G::Save), &TFrm_Main::Action_ProgSettingsPostExecute);
  Action_ProgSettingsCancel = makeAction("Action_ProgSettingsCancel", "Cancel", nullptr, "Cancels the program settings",
                                         int(G::Cancel), &TFrm_Main::Action_ProgSettingsCancelExecute);
  Action_LangFR = makeAction("Action_LangFR", "French", nullptr, "Switches the program to french", int(G::French),
                             &TFrm_Main::Action_LangFRExecute);
  Action_LangDE = makeAction("Action_LangDE", "German", nullptr, "Switches the program to German", int(G::German),
                             &TFrm_Main::Action_LangDEExecute);
  Action_LangEN = makeAction("Action_LangEN", "English", nullptr, "Switches the program to English", int(G::English),
                             &TFrm_Main::Action_LangENExecute);
  Action_About = makeAction("Action_About", "About", "&About", "Shows information about the program", int(G::About),
                            &TFrm_Main::Action_AboutExecute);
  Action_AboutClose = makeAction("Action_AboutClose", "Close", nullptr, "Closes the about box", int(G::Close),
                                 &TFrm_Main::Action_AboutCloseExecute);
  // It has no hint, so its buttons show no tool tip. It appears both in the Help menu and at the
  // foot of the About page.
  Action_AboutLicense = makeAction("Action_AboutLicense", "License", "&License", nullptr, int(G::License),
                                   &TFrm_Main::Action_AboutLicenseExecute);
  Action_LogSave = makeAction("Action_LogSave", "Save Logs", nullptr, "Permits to save the log to a textfile",
                              int(G::LogSave), &TFrm_Main::Action_LogSaveExecute);
  Action_LogClear = makeAction("Action_LogClear", "Delete Logs", nullptr, "Empties the log windows", int(G::LogClear),
                               &TFrm_Main::Action_LogClearExecute);
  Action_ProfileAdd = makeAction("Action_ProfileAdd", "New Profile", nullptr, "Permits creation of a new profile",
                                 int(G::ProfileAdd), &TFrm_Main::Action_ProfileAddExecute);
  Action_ProfileEdit = makeAction("Action_ProfileEdit", "Edit Profile", nullptr,
                                  "Allows modification of the profile selected in the profilelist", int(G::ProfileEdit),
                                  &TFrm_Main::Action_ProfileEditExecute);
  Action_ProfileDelete = makeAction("Action_ProfileDelete", "Delete Profile", nullptr,
                                    "Marks the selected profile for deletion.", int(G::ProfileDelete),
                                    &TFrm_Main::Action_ProfileDeleteExecute);
  Action_ProfileHistory = makeAction("Action_ProfileHistory", "History", nullptr,
                                     "Shows the last checks of the selected profile", int(G::History),
                                     &TFrm_Main::Action_ProfileHistoryExecute);
  Action_ProfileUpdatePost = makeAction("Action_ProfileUpdatePost", "Save", nullptr, "Stores the profile to the database",
                                        int(G::Save), &TFrm_Main::Action_ProfileUpdatePostExecute);
  Action_ProfileUpdateCancel = makeAction("Action_ProfileUpdateCancel", "Cancel", nullptr,
                                          "Cancels the creation / modification of the profile", int(G::Cancel),
                                          &TFrm_Main::Action_ProfileUpdateCancelExecute);
  // Synchronize Folders and Test connection share the Sync glyph.
  Action_GetIMAPFolderList = makeAction(
      "Action_GetIMAPFolderList", "Synchronize Folders", nullptr,
      "Connects to the IMAP4 Server to retrieve the list of available IMAP4 Destination folders", int(G::Sync),
      &TFrm_Main::Action_GetIMAPFolderListExecute);
  Action_TestConnection = makeAction(
      "Action_TestConnection", "Test connection", nullptr,
      "Connects and logs in to the POP3 and the IMAP4 server with the values shown", int(G::Sync),
      &TFrm_Main::Action_TestConnectionExecute);
  Action_ShowHide = makeAction("Action_ShowHide", "Show/Hide the window", "Show/&Hide the window", nullptr, -1,
                               &TFrm_Main::Action_ShowHideExecute);
  Action_CheckAllNow = makeAction("Action_CheckAllNow", "Check all now", "&Check all now", nullptr, -1,
                                  &TFrm_Main::Action_CheckAllNowExecute);
  // A separate action for the tray menu, wired to the same handler as Action_Close, so Quit and
  // Close do the same thing.
  Action_Quit = makeAction("Action_Quit", "Quit", "&Quit", nullptr, int(G::Close), &TFrm_Main::Action_CloseExecute);

  // Menu bar.
  auto addMenu = [this](const char* name, const char* title, const QList<QAction*>& items) {
    // Each call appends a menu to the right of the previous one, so the order of the calls below
    // is the order on the menu bar.
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(title));
    menu->setObjectName(QLatin1String(name));
    for (QAction* a : items) menu->addAction(a);
  };
  addMenu("Menu_Application", "&Application", {Action_SendToTray, Action_Close});
  addMenu("Menu_Display", "&Display", {Action_ShowLogs, Action_ShowProfiles, Action_ShowTasks});
  addMenu("Menu_Options", "&Options", {Action_ProgSettings});
  addMenu("Menu_Help", "&Help", {Action_About, Action_AboutLicense});

  // Toolbar.
  ToolBarMain = addToolBar(QStringLiteral("ToolBarMain"));
  ToolBarMain->setObjectName(QStringLiteral("ToolBarMain"));
  ToolBarMain->setMovable(false);
  ToolBarMain->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ToolBarMain->setIconSize(QSize(32, 32));
  // Hiding the toolbar's toggle action and turning off the window's context menu leave no menu
  // through which the fixed toolbar could be hidden.
  ToolBarMain->toggleViewAction()->setVisible(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  // Four groups of two, three, one and one actions. Action_AboutLicense is in the Help menu but
  // not on the toolbar.
  const QList<QList<QAction*>> groups = {{Action_SendToTray, Action_Close},
                                         {Action_ShowTasks, Action_ShowProfiles, Action_ShowLogs},
                                         {Action_ProgSettings},
                                         {Action_About}};
  for (int g = 0; g < groups.size(); ++g) {
    // A separator goes before every group except the first, which makes three.
    if (g) ToolBarMain->addSeparator();
    for (QAction* a : groups[g]) {
      ToolBarMain->addAction(a);
      // widgetForAction returns the button the toolbar made for the action. A shared minimum of 71
      // by 52 stops short captions from giving narrower buttons.
      if (auto* b = qobject_cast<QToolButton*>(ToolBarMain->widgetForAction(a))) b->setMinimumSize(71, 52);
    }
  }

  // Pages.
  JvPageControl_Main = new QStackedWidget(this);
  JvPageControl_Main->setObjectName(QStringLiteral("JvPageControl_Main"));
  setCentralWidget(JvPageControl_Main);

  ScrollBox_main = new QScrollArea;
  ScrollBox_main->setObjectName(QStringLiteral("ScrollBox_main"));
  // Because it is resizable, ActivityBox stretches to the viewport's width and scrolls once its
  // rows outgrow the height.
  ScrollBox_main->setWidgetResizable(true);
  ScrollBox_main->setFrameShape(QFrame::NoFrame);
  ActivityBox = new QWidget;
  ActivityBox->setObjectName(QStringLiteral("ActivityBox"));
  // Without autofill, the white Window colour set below would not be painted behind the rows.
  ActivityBox->setAutoFillBackground(true);
  QPalette white = ActivityBox->palette();
  white.setColor(QPalette::Window, Qt::white);
  ActivityBox->setPalette(white);
  auto* activityLayout = new QVBoxLayout(ActivityBox);
  activityLayout->setContentsMargins(0, 0, 0, 0);
  activityLayout->setSpacing(0);
  // Keeps the rows packed at the top instead of spread over the free height.
  activityLayout->setAlignment(Qt::AlignTop);
  ScrollBox_main->setWidget(ActivityBox);
  TabSheet_Activity = makePage("TabSheet_Activity", "Activity", ScrollBox_main, {});

  KStringGrid_Profiles = new QTableWidget;
  KStringGrid_Profiles->setObjectName(QStringLiteral("KStringGrid_Profiles"));
  // Whole-row single selection with no in-place editing: a profile is picked by selecting its one
  // row.
  KStringGrid_Profiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  KStringGrid_Profiles->setSelectionMode(QAbstractItemView::SingleSelection);
  KStringGrid_Profiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Columns keep the widths the user drags them to, and with no horizontal scroll bar the columns
  // past the right edge cannot be scrolled to.
  KStringGrid_Profiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  KStringGrid_Profiles->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  KStringGrid_Profiles->setFrameShape(QFrame::NoFrame);
  KStringGrid_Profiles->verticalHeader()->hide();
  KStringGrid_Profiles->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  KStringGrid_Profiles->horizontalHeader()->setHighlightSections(false);
  {
    QFont bold = KStringGrid_Profiles->horizontalHeader()->font();
    bold.setBold(true);
    KStringGrid_Profiles->horizontalHeader()->setFont(bold);
  }
  // Created before the page and before editor_, which receives it through setProfileList.
  profileList_ = std::make_unique<ProfileList>(KStringGrid_Profiles);
  TabSheet_Profiles = makePage("TabSheet_Profiles", "List of Profiles", KStringGrid_Profiles,
                               {Action_ProfileAdd, Action_ProfileEdit, Action_ProfileDelete, Action_ProfileHistory});
  // A double-click on any cell runs Edit Profile; the cell's row and column are discarded.
  connect(KStringGrid_Profiles, &QTableWidget::cellDoubleClicked, this, [this] { Action_ProfileEditExecute(); });

  Memo_Log = new QPlainTextEdit;
  Memo_Log->setObjectName(QStringLiteral("Memo_Log"));
  // Read-only and unwrapped, with both scroll bars always shown; ActivityLog writes its lines into
  // this control.
  Memo_Log->setReadOnly(true);
  Memo_Log->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo_Log->setFrameShape(QFrame::NoFrame);
  Memo_Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_ = std::make_unique<ActivityLog>(Memo_Log);
  TabSheet_Logs = makePage("TabSheet_Logs", "Logs", Memo_Log, {Action_LogSave, Action_LogClear});

  auto* editorBody = new QWidget;
  editorBody->setObjectName(QStringLiteral("EditProfileBody"));
  // A null header leaves the strip empty. The strip is handed to the editor below as host.header.
  TabSheet_EditProfile = makePage("TabSheet_EditProfile", nullptr, editorBody,
                                  {Action_ProfileUpdatePost, Action_ProfileUpdateCancel, Action_TestConnection});
  // Found by the name makePage gave it, then renamed. The rename must come before the exclusion,
  // because the exclusion matches the new name.
  JvNavPanelHeader_ProfileEdit = TabSheet_EditProfile->findChild<QLabel*>(QStringLiteral("TabSheet_EditProfile_Header"));
  JvNavPanelHeader_ProfileEdit->setObjectName(QStringLiteral("JvNavPanelHeader_ProfileEdit"));
  ui::ExcludeObjectFromTranslation(QStringLiteral("JvNavPanelHeader_ProfileEdit"));
  {
    // Placed at fixed coordinates inside the editor body, which has no layout.
    auto* sync = new QToolButton(editorBody);
    sync->setObjectName(QStringLiteral("SpeedButton_UpdateIMAPFolderList"));
    sync->setDefaultAction(Action_GetIMAPFolderList);
    sync->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sync->setIconSize(QSize(16, 16));
    sync->setGeometry(16, 240, 177, 25);
    // The editor calls back into the window through these: to refresh the task set, and to show
    // the profile list or itself by page index.
    ProfileEditorHost host;
    host.owner = this;
    host.header = JvNavPanelHeader_ProfileEdit;
    host.RefreshTaskSet = [this] { RefreshTaskSet(); };
    host.ShowProfileList = [this] { showPage(kProfiles); };
    host.ShowEditor = [this] { showPage(kEditProfile); };
    editor_ = new ProfileEditor(editorBody, std::move(host), this);
    editor_->setProfileList(profileList_.get());
    // Both are given editor_ and their own action, so they must be created after editor_.
    folderSync_ = std::make_unique<FolderSync>(this, editor_, Action_GetIMAPFolderList);
    connectionTest_ = std::make_unique<ConnectionTest>(this, editor_, Action_TestConnection);
  }

  auto* settingsBody = new QWidget;
  settingsBody->setObjectName(QStringLiteral("ProgSettingsBody"));
  auto* settingsRow = new QHBoxLayout(settingsBody);
  auto* languages = new QVBoxLayout;
  // The language buttons are 97 by 57, shorter than the 97 by 65 buttons in the page columns.
  for (QAction* a : {Action_LangFR, Action_LangDE, Action_LangEN}) languages->addWidget(makeFlatButton(a, settingsBody, QSize(97, 57)));
  languages->addStretch(1);
  settingsRow->addLayout(languages);
  // gettext_noop returns its text unchanged; it only marks the text for the catalogue extractor.
  CheckBox_SettingsStartinTray = new QCheckBox(QString::fromUtf8(gettext_noop("Start in tray")), settingsBody);
  CheckBox_SettingsStartinTray->setObjectName(QStringLiteral("CheckBox_SettingsStartinTray"));
  CheckBox_SettingsAutostart = new QCheckBox(QString::fromUtf8(gettext_noop("Start with the desktop session")), settingsBody);
  CheckBox_SettingsAutostart->setObjectName(QStringLiteral("CheckBox_SettingsAutostart"));
  CheckBox_SettingsNotifications = new QCheckBox(
      QString::fromUtf8(gettext_noop("Tell me when a profile starts failing or works again")), settingsBody);
  CheckBox_SettingsNotifications->setObjectName(QStringLiteral("CheckBox_SettingsNotifications"));
  auto* checkColumn = new QVBoxLayout;
  checkColumn->addWidget(CheckBox_SettingsStartinTray);
  checkColumn->addWidget(CheckBox_SettingsAutostart);
  checkColumn->addWidget(CheckBox_SettingsNotifications);
  checkColumn->addStretch(1);
  settingsRow->addLayout(checkColumn);
  // The trailing stretch keeps both columns at the left edge.
  settingsRow->addStretch(1);
  TabSheet_ProgSettings = makePage("TabSheet_ProgSettings", "Settings", settingsBody,
                                   {Action_ProgSettingsPost, Action_ProgSettingsCancel});

  auto* aboutBody = new QWidget;
  aboutBody->setObjectName(QStringLiteral("AboutBody"));
  {
    auto* logo = new QLabel(aboutBody);
    logo->setPixmap(icons::aboutLogo());
    // Placed by hand: the logo on the left and the banner beside it. The scrolling text starts at
    // y 88 and is 161 high, so it ends at 249; the mail label sits 7 pixels below, at 256.
    logo->setGeometry(8, 8, 41, 49);
    auto* banner = new QLabel(aboutBody);
    banner->setPixmap(icons::aboutBanner());
    banner->setGeometry(56, 0, 400, 80);
    JvScrollText_About = new ScrollText(aboutBody);
    JvScrollText_About->setObjectName(QStringLiteral("JvScrollText_About"));
    JvScrollText_About->setGeometry(40, 88, 513, 161);
    JvLabel_Mailto = new QLabel(aboutBody);
    JvLabel_Mailto->setObjectName(QStringLiteral("JvLabel_Mailto"));
    JvLabel_Mailto->setGeometry(40, 256, 513, 24);
    JvLabel_Mailto->setAlignment(Qt::AlignCenter);
    JvLabel_Mailto->setCursor(Qt::PointingHandCursor);
    JvLabel_Mailto->setTextFormat(Qt::RichText);
    // The label does not open links itself: linkActivated passes each clicked link to
    // QDesktopServices.
    JvLabel_Mailto->setOpenExternalLinks(false);
    connect(JvLabel_Mailto, &QLabel::linkActivated, this, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    ui::ExcludeObjectFromTranslation(QStringLiteral("JvLabel_Mailto"));
  }
  // The About page has Close in its column and License at the foot of the column.
  TabSheet_About = makePage("TabSheet_About", "About", aboutBody, {Action_AboutClose}, Action_AboutLicense);

  // This order fixes each page's index and must match the kProfiles, kEditProfile and kAbout
  // values used below.
  for (QWidget* page : {TabSheet_Activity, TabSheet_Profiles, TabSheet_Logs, TabSheet_EditProfile,
                        TabSheet_ProgSettings, TabSheet_About})
    JvPageControl_Main->addWidget(page);
  // The window's eventFilter receives the stacked widget's events before the widget does.
  JvPageControl_Main->installEventFilter(this);
  // Runs on every page change. Showing About calls TabSheet_AboutShow. Showing any page other than
  // the editor calls cancelServerWork, even when the previous page was not the editor.
  connect(JvPageControl_Main, &QStackedWidget::currentChanged, this, [this](int index) {
    if (index == kAbout) TabSheet_AboutShow();
    // What the editor waited for belongs to it: its answer would land on another page.
    if (index != kEditProfile) cancelServerWork();
  });

  // Status bar with two panels; panel 1 stays empty.
  StatusPanel0 = new QLabel;
  StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
  // Panel 0 is 250 pixels wide and panel 1 is 50.
  StatusPanel0->setFixedWidth(250);
  StatusPanel1 = new QLabel;
  StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
  StatusPanel1->setFixedWidth(50);
  statusBar()->setObjectName(QStringLiteral("StatusBar_Main"));
  statusBar()->addWidget(StatusPanel0);
  statusBar()->addWidget(StatusPanel1);
  // Some styles frame every item, which around an empty panel is a row of empty boxes.
  statusBar()->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
  // StatusPanel0 is kept out of translation by its object name.
  ui::ExcludeObjectFromTranslation(QStringLiteral("StatusPanel0"));

  // Created with the program icon and given the tray menu below, but not made visible here.
  TrayIcon_Main = new QSystemTrayIcon(icons::icon(Glyph::Program), this);
  TrayIcon_Main->setObjectName(QStringLiteral("TrayIcon_Main"));
  Menu_Tray = new QMenu(this);
  Menu_Tray->setObjectName(QStringLiteral("Menu_Tray"));
  // The tray menu holds Show/Hide, Check all now, a separator, then Quit.
  Menu_Tray->addAction(Action_ShowHide);
  Menu_Tray->addAction(Action_CheckAllNow);
  Menu_Tray->addSeparator();
  Menu_Tray->addAction(Action_Quit);
  TrayIcon_Main->setContextMenu(Menu_Tray);
  // The reason is passed to TrayIconActivated as an int.
  connect(TrayIcon_Main, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) { TrayIconActivated(int(reason)); });

  // Every hand-placed label, check box and button takes the room its text needs.
  ui::KeepTextsFitted(this);

  // No interval is set and the timer is not started here; once started, each timeout runs
  // TrayWatch.
  Timer_Tray = new QTimer(this);
  Timer_Tray->setObjectName(QStringLiteral("Timer_Tray"));
  connect(Timer_Tray, &QTimer::timeout, this, &TFrm_Main::TrayWatch);

  // Once started, it runs Action_CloseExecute every second until it is stopped.
  Timer_Close = new QTimer(this);
  Timer_Close->setObjectName(QStringLiteral("Timer_Close"));
  Timer_Close->setInterval(1000);
  connect(Timer_Close, &QTimer::timeout, this, &TFrm_Main::Action_CloseExecute);
}

}  // namespace brivelo
