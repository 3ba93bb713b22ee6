/*
 * Tests the main window and its translation helpers under fixed conditions: each test writes the
 * stored settings with storeSettings before building a window, the fixture resets translation to
 * English taken from LANG, and every message box goes to a handler that records "caption: text"
 * and returns the fixture's answer. Save-file dialogs are also replaced through a handler, except
 * in the test that drives the real dialog. The tests cover the menus, pages and toolbar,
 * retranslation when the language changes, the status line, the settings page and its return page,
 * the bytes of a saved log, tray behaviour through an injected tray probe, and tooltips.
 */
#include "MessageBoxes.h"
#include "TempFolder.h"
#include "TestWait.h"
#include "Translation.h"
#include "U_global.h"
#include "U_main.h"
#include "WindowTranslator.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QToolTip>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>

using namespace brivelo;
using brivelo::test::TempFolder;

namespace {

// Clears the whole settings store, then writes only the values that are not null, so a null
// argument leaves that key absent and the window falls back to its default; sync flushes to
// storage before the window reads it.
void storeSettings(const QString& language, const QString& runMinimized) {
  QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tivra"), QStringLiteral("Brivelo"));
  s.clear();
  if (!language.isNull()) s.setValue(QStringLiteral("Parameters/Language"), language);
  if (!runMinimized.isNull()) s.setValue(QStringLiteral("Parameters/RunMinimized"), runMinimized);
  s.sync();
}

// Reads back the language the settings page saved; empty when none is stored.
QString storedLanguage() {
  QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tivra"), QStringLiteral("Brivelo"));
  return s.value(QStringLiteral("Parameters/Language")).toString();
}

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::Reset();
    l10n::SetLocaleRoot(QStringLiteral(BRIVELO_BIN_DIR));
    // LANG is fixed to en_US so the platform default is English unless a test sets LANG itself.
    qputenv("LANG", "en_US.UTF-8");
    l10n::SelectLanguage(QString());
    // Every box is recorded in order, and the returned answer stands in for the user's reply,
    // false unless a test changes it.
    ui::SetBoxHandler([this](const ui::BoxRequest& r) {
      boxes << r.caption + QStringLiteral(": ") + r.text;
      return answer;
    });
  }
  void TearDown() override {
    // The handlers are process-wide, so they are removed before the next test builds its own
    // window.
    ui::SetBoxHandler(nullptr);
    ui::SetSaveFileHandler(nullptr);
  }
  // A fresh window per call; no tray probe is set in these options.
  std::unique_ptr<TFrm_Main> makeWindow() { return std::make_unique<TFrm_Main>(TFrm_Main::Options{0}); }
  // Looks up a command by its object name; null if no such action exists.
  QAction* action(TFrm_Main& w, const char* name) { return w.findChild<QAction*>(QLatin1String(name)); }

  QStringList boxes;
  // Returned by the box handler as the reply to every confirmation.
  bool answer = false;
};

}  // namespace

TEST_F(MainWindow, HasEveryCommandPageAndMenuInOrder) {
  storeSettings(QString(), QString());
  auto w = makeWindow();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Brivelo 0.9.3.1 beta"));
  // Later tests rely on these indexes: 2 is the log page, 4 the settings page and 5 the about
  // page.
  EXPECT_EQ(w->JvPageControl_Main->count(), 6);
  const char* pages[] = {"TabSheet_Activity", "TabSheet_Profiles", "TabSheet_Logs", "TabSheet_EditProfile",
                         "TabSheet_ProgSettings", "TabSheet_About"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w->JvPageControl_Main->widget(i)->objectName(), QLatin1String(pages[i]));
  QStringList menus;
  for (QAction* m : w->menuBar()->actions()) {
    QStringList items;
    // Menu texts keep their "&" accelerator markers, as the expected list shows.
    for (QAction* a : m->menu()->actions()) items << a->text();
    menus << m->text() + QStringLiteral(": ") + items.join(QStringLiteral(", "));
  }
  EXPECT_EQ(menus, QStringList({"&Application: &Send to tray, &Close", "&Display: &Show Logs, S&how Profiles, Sh&ow Activity",
                                "&Options: &Settings", "&Help: &About, &License"}));
  QStringList tools;
  // iconText has no accelerator marker, and each separator is written as "|".
  for (QAction* a : w->ToolBarMain->actions()) tools << (a->isSeparator() ? QStringLiteral("|") : a->iconText());
  EXPECT_EQ(tools.join(QLatin1Char(',')),
            QStringLiteral("Send to tray,Close,|,Show Activity,Show Profiles,Show Logs,|,Settings,|,About"));
  // With no task counted, the status line and the tray tooltip both say "idle".
  EXPECT_EQ(w->statusText(), QStringLiteral("idle"));
  EXPECT_EQ(w->trayToolTip(), QStringLiteral("Brivelo : idle"));
}

TEST_F(MainWindow, StoredLanguageIsInForceAndTheWindowRetranslatesAndBack) {
  storeSettings(QStringLiteral("DE_de"), QStringLiteral("0"));
  auto w = makeWindow();
  EXPECT_EQ(l10n::CurrentLanguage(), QStringLiteral("DE_de"));
  EXPECT_EQ(action(*w, "Action_SendToTray")->text(), QStringLiteral("In den Tray"));
  EXPECT_EQ(action(*w, "Action_ShowLogs")->toolTip(), QStringLiteral("Wechselt zum Log-Fenster"));
  EXPECT_EQ(w->menuBar()->actions().first()->text(), QStringLiteral("&Anwendung"));
  EXPECT_EQ(w->CheckBox_SettingsStartinTray->text(), QStringLiteral("Im Tray starten"));
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("TabSheet_Logs_Header"))->text(), QStringLiteral("Logs"));
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("TabSheet_Activity_Header"))->text(), QStringLiteral("Aktivität"));

  // Switching to French retranslates the widgets that already exist, with no new window.
  w->Action_LangFRExecute();
  EXPECT_EQ(w->CheckBox_SettingsStartinTray->text(), QStringLiteral("Démarrer minimisé"));
  EXPECT_EQ(action(*w, "Action_SendToTray")->text(), QStringLiteral("Minimiser"));
  // A message box shows the new language at once.
  w->Action_LogClearExecute();
  EXPECT_EQ(boxes.last(), QStringLiteral("Confirmation: Etes-vous sûr de vouloir purger les logs ?"));

  w->Action_LangENExecute();
  // The action's text keeps its accelerator while its iconText does not.
  EXPECT_EQ(action(*w, "Action_SendToTray")->text(), QStringLiteral("&Send to tray"));
  EXPECT_EQ(action(*w, "Action_SendToTray")->iconText(), QStringLiteral("Send to tray"));
  EXPECT_EQ(w->CheckBox_SettingsStartinTray->text(), QStringLiteral("Start in tray"));
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("TabSheet_Activity_Header"))->text(), QStringLiteral("Activity"));
  // The caption is never translated.
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Brivelo 0.9.3.1 beta"));
}

TEST_F(MainWindow, StatusLineCountsTasksInTheCurrentLanguage) {
  storeSettings(QStringLiteral("DE_de"), QString());
  auto w = makeWindow();
  // With 3 tasks, "%s profile(s) actif" is translated and %s replaced by 3, giving the German text
  // below.
  w->UpdateStatusLine(3);
  EXPECT_EQ(w->statusText(), QStringLiteral("3 Profile aktiv"));
  EXPECT_EQ(w->trayToolTip(), QStringLiteral("Brivelo : 3 Profile aktiv"));
  EXPECT_EQ(w->StatusPanel0->text(), QStringLiteral("3 Profile aktiv"));
  // Only the first status panel carries the count; the second stays empty.
  EXPECT_TRUE(w->StatusPanel1->text().isEmpty());
  // Zero tasks shows "idle" rather than a count of 0.
  w->UpdateStatusLine(0);
  EXPECT_EQ(w->statusText(), QStringLiteral("idle"));
}

TEST_F(MainWindow, SettingsPageSavesTheLanguageInForceAndCancelDropsTheBox) {
  storeSettings(QString(), QString());
  // Set after settings with no stored language, so the window's language comes from LANG as de_DE.
  qputenv("LANG", "de_DE.UTF-8");
  auto w = makeWindow();
  w->Action_ShowLogsExecute();
  // Going from Logs (page 2) to Settings (page 4) records 2 as the page to return to.
  w->Action_ProgSettingsExecute();
  EXPECT_EQ(w->currentPageIndex(), 4);
  EXPECT_EQ(w->PreviousPageIndex, 2);
  // Page commands while the Settings page is shown leave the return page alone.
  w->Action_ShowProfilesExecute();
  w->Action_ProgSettingsExecute();
  EXPECT_EQ(w->PreviousPageIndex, 1);
  // Opened again while already on Settings, the return page becomes 4, the Settings page itself.
  w->Action_ProgSettingsExecute();  // opened again from itself
  EXPECT_EQ(w->PreviousPageIndex, 4);
  w->Action_ShowLogsExecute();
  w->Action_ProgSettingsExecute();

  w->CheckBox_SettingsStartinTray->setChecked(true);
  // Cancel returns to the return page, 2, and the ticked box is not saved: RunMinimized stays
  // false.
  w->Action_ProgSettingsCancelExecute();
  EXPECT_EQ(w->currentPageIndex(), 2);
  EXPECT_FALSE(AppVars().RunMinimized);
  w->Action_ProgSettingsExecute();
  // Reopening reloads the checkbox from the stored value, so the unsaved tick is gone.
  EXPECT_FALSE(w->CheckBox_SettingsStartinTray->isChecked());

  // No language chosen: Save stores the platform's own code.
  w->CheckBox_SettingsStartinTray->setChecked(true);
  EXPECT_TRUE(w->CheckBox_SettingsNotifications->isChecked());  // on unless turned off
  w->CheckBox_SettingsNotifications->setChecked(false);
  // Save applies both checkboxes, stores the settings and returns to page 2.
  w->Action_ProgSettingsPostExecute();
  EXPECT_FALSE(AppVars().Notifications);
  // With no language chosen, the stored code is the platform's, "de_DE" from LANG.
  EXPECT_EQ(storedLanguage(), QStringLiteral("de_DE"));
  EXPECT_TRUE(AppVars().RunMinimized);
  EXPECT_EQ(w->currentPageIndex(), 2);

  // A language button switches without storing; Save stores it.
  w->Action_LangFRExecute();
  // The language button changes the display only; the stored code is still "de_DE" until Save.
  EXPECT_EQ(storedLanguage(), QStringLiteral("de_DE"));
  w->Action_ProgSettingsExecute();
  w->Action_ProgSettingsPostExecute();
  EXPECT_EQ(storedLanguage(), QStringLiteral("FR_fr"));
  // LANG goes back to the value the fixture uses, for the tests that follow.
  qputenv("LANG", "en_US.UTF-8");
}

TEST_F(MainWindow, LogKeepsNewestFirstAndSavesExactBytes) {
  storeSettings(QString(), QString());
  auto w = makeWindow();
  w->AddLogLine(QStringLiteral("Home"), QStringLiteral("POP3 Error : Connection"));
  w->AddLogLine(QStringLiteral("B\u00fcro"), QStringLiteral("IMAP 4 Error : Connection"));
  w->AddLogLine(QString(), QStringLiteral("Internal Error : SP Creation"));
  w->AddLogLine(QStringLiteral("\u53f0\u5317 \u2013 \u20ac"), QStringLiteral("Unknown Error"));
  // Newest first: the last line added is lines[0].
  const QStringList lines = w->Memo_Log->toPlainText().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 4);
  // Every line starts with a date and time stamp and " - ", whatever its profile name.
  const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - "));
  for (const QString& l : lines) EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" - \u53f0\u5317 \u2013 \u20ac - Unknown Error")));
  // An empty profile name leaves the two separators with nothing between them: " -  - ".
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" -  - Internal Error : SP Creation")));
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" - B\u00fcro - IMAP 4 Error : Connection")));
  EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" - Home - POP3 Error : Connection")));

  TempFolder folder;
  const QString path = folder.file(QStringLiteral("log"));  // no extension is added
  ui::SetSaveFileHandler([&](QWidget*, const QString&) { return path; });
  w->Action_LogSaveExecute();
  QByteArray expected;
  // Each line is written as UTF-8 followed by CR LF, the last included: 4 lines give 4 CR LF pairs
  // and no bare line feed, which the two counts below check.
  for (const QString& l : lines) expected += l.toUtf8() + "\r\n";
  EXPECT_EQ(folder.read(QStringLiteral("log")), expected);
  // UTF-8 keeps every character: the dash, the euro sign, the Chinese name.
  EXPECT_TRUE(expected.contains("B\xC3\xBCro"));
  EXPECT_TRUE(expected.contains("\xE5\x8F\xB0\xE5\x8C\x97 \xE2\x80\x93 \xE2\x82\xAC - "));
  EXPECT_EQ(expected.count("\r\n"), 4);
  EXPECT_EQ(expected.count('\n'), 4);

  answer = false;  // No keeps every line
  // Each clear asks first; with a false answer the log keeps all 4 lines.
  w->Action_LogClearExecute();
  EXPECT_EQ(w->Memo_Log->toPlainText().split(QLatin1Char('\n')).size(), 4);
  answer = true;
  w->Action_LogClearExecute();
  EXPECT_TRUE(w->Memo_Log->toPlainText().isEmpty());
  w->Action_LogSaveExecute();  // an empty log makes an empty file, replacing the old one
  EXPECT_EQ(folder.read(QStringLiteral("log")), QByteArray());
  // Only the two clear confirmations produced boxes; a successful save shows none.
  EXPECT_TRUE(boxes.size() == 2);

  // A file that cannot be written gives the system's error text; the log stays.
  w->AddLogLine(QStringLiteral("Home"), QStringLiteral("x"));
  // The folder in this path does not exist, so the file cannot be created.
  ui::SetSaveFileHandler([&](QWidget*, const QString&) { return folder.file(QStringLiteral("missing/folder/log")); });
  w->Action_LogSaveExecute();
  ASSERT_EQ(boxes.size(), 3);
  EXPECT_TRUE(boxes.last().startsWith(QStringLiteral("Error: "))) << boxes.last().toStdString();
  // "Error: " is 7 characters, so more than 8 means at least 2 characters of system error text
  // follow it.
  EXPECT_GT(boxes.last().size(), 8);
  EXPECT_FALSE(w->Memo_Log->toPlainText().isEmpty());
}

// The real dialog: in the user's documents, a name proposed, and a question before an
// existing file is replaced.
TEST_F(MainWindow, SaveLogsDialogOpensInTheDocumentsWithADatedName) {
  // HOME points at a temporary folder and XDG_CONFIG_HOME is unset, so the documents location is
  // derived from that temporary home.
  TempFolder home;
  const QByteArray oldHome = qgetenv("HOME");
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", home.path().toUtf8());
  qunsetenv("XDG_CONFIG_HOME");
  const QString documents = home.path(QStringLiteral("Documents"));
  auto w = makeWindow();
  const QString name = QStringLiteral("brivelo-log-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                       QStringLiteral(".txt");
  QString directory, selected;
  bool confirms = false, seen = false;
  QTimer poll;
  // Action_LogSaveExecute blocks while the dialog runs, so a timer checks every 20 ms for the
  // modal file dialog, records its folder, proposed file and overwrite option, then rejects it to
  // let the call return.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    seen = true;
    directory = dialog->directory().absolutePath();
    selected = dialog->selectedFiles().value(0);
    // The dialog asks before replacing a file unless DontConfirmOverwrite is set.
    confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    dialog->reject();
  });
  poll.start(20);
  QTimer::singleShot(20000, [] {  // bounds the wait should no dialog come
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  w->Action_LogSaveExecute();
  poll.stop();
  // The environment is restored before any ASSERT, since a failing ASSERT returns at once and
  // would leave HOME changed.
  qputenv("HOME", oldHome);
  if (!oldConfig.isNull()) qputenv("XDG_CONFIG_HOME", oldConfig);
  ASSERT_TRUE(seen);
  EXPECT_EQ(directory, QDir(documents).absolutePath());
  EXPECT_EQ(selected, QDir(documents).absoluteFilePath(name));
  EXPECT_TRUE(confirms);
  // A rejected dialog saves nothing and shows no box.
  EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(MainWindow, AboutAndLicenceFollowTheLanguage) {
  storeSettings(QStringLiteral("DE_de"), QString());
  auto w = makeWindow();
  w->Action_ProgSettingsExecute();
  // From Settings (4) to About (5); closing About returns to 4.
  w->Action_AboutExecute();
  EXPECT_EQ(w->currentPageIndex(), 5);
  w->Action_AboutCloseExecute();
  EXPECT_EQ(w->currentPageIndex(), 4);
  // The test binary's folder holds no licence document: the error box.
  w->Action_AboutLicenseExecute();
  ASSERT_EQ(boxes.size(), 1);
  // The box text breaks its lines with "\r\n", as every translated text shown on screen does.
  EXPECT_EQ(boxes[0], QStringLiteral("Fehler: Die Lizenzdatei wurde nicht gefunden.\r\nBitte stellen Sie die Datei aus "
                                     "einer ordnungsgemäßen Installation wieder her."));
}

TEST_F(MainWindow, TrayCommandsWithoutASystemTray) {
  storeSettings(QString(), QString());
  auto w = makeWindow();
  // Maximised first, so bringing to front can be seen leaving that state.
  w->showMaximized();
  QApplication::processEvents();
  // Bring to front leaves a maximised window in normal state.
  w->Action_BringToFrontExecute();
  QApplication::processEvents();
  EXPECT_FALSE(w->isMaximized());
  EXPECT_TRUE(w->isVisible());
  // With no tray to come back from, send to tray only minimises: the window stays reachable.
  ASSERT_FALSE(w->trayAvailable());
  w->Action_SendToTrayExecute();
  QApplication::processEvents();
  EXPECT_TRUE(w->isMinimized());
  EXPECT_TRUE(w->isVisible());
  w->Action_BringToFrontExecute();
  QApplication::processEvents();
  EXPECT_FALSE(w->isMinimized());
}

TEST_F(MainWindow, ExcludedClassesAndNamesKeepTheirTexts) {
  storeSettings(QString(), QString());
  QWidget window;
  auto* excludedByClass = new QRadioButton(QStringLiteral("Error"), &window);  // a class the window does not use
  auto* excludedByName = new QLabel(QStringLiteral("Error"), &window);
  excludedByName->setObjectName(QStringLiteral("KeptEnglish"));
  auto* translated = new QLabel(QStringLiteral("Error"), &window);
  // Exclusions are registered before the first translation; one works by class, the other by
  // object name.
  ui::ExcludeFromTranslation(QRadioButton::staticMetaObject);
  ui::ExcludeObjectFromTranslation(QStringLiteral("KeptEnglish"));
  l10n::SelectLanguage(QStringLiteral("DE_de"));
  ui::TranslateComponent(&window);
  EXPECT_EQ(translated->text(), QStringLiteral("Fehler"));
  EXPECT_EQ(excludedByClass->text(), QStringLiteral("Error"));
  EXPECT_EQ(excludedByName->text(), QStringLiteral("Error"));
  l10n::SelectLanguage(QStringLiteral("FR_fr"));
  // After the switch to French the exclusion by name still keeps the English text.
  ui::RetranslateComponent(&window);
  EXPECT_EQ(translated->text(), QStringLiteral("Erreur"));
  EXPECT_EQ(excludedByName->text(), QStringLiteral("Error"));
}

TEST_F(MainWindow, QtsOwnTextsSpeakTheWindowsLanguage) {
  storeSettings(QStringLiteral("DE_de"), QString());
  auto w = makeWindow();
  // A new box on each call, so its button texts reflect the language in force at that moment.
  auto buttons = [] {
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
    return box.button(QMessageBox::Yes)->text() + QLatin1Char('/') + box.button(QMessageBox::No)->text() +
           QLatin1Char('/') + box.button(QMessageBox::Ok)->text();
  };
  auto saveDialog = [] {
    QFileDialog dialog(nullptr);
    // A Qt-drawn dialog, so its buttons are child widgets that findChildren can read.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList texts;
    for (auto* box : dialog.findChildren<QDialogButtonBox*>())
      for (QAbstractButton* b : box->buttons()) texts << b->text();
    return texts.join(QLatin1Char('/'));
  };
  EXPECT_EQ(buttons(), QStringLiteral("&Ja/&Nein/OK"));
  EXPECT_EQ(saveDialog(), QStringLiteral("S&peichern/Abbrechen"));
  w->Action_LangFRExecute();
  EXPECT_EQ(buttons(), QStringLiteral("&Oui/&Non/OK"));
  EXPECT_EQ(saveDialog(), QStringLiteral("&Enregistrer/Annuler"));
  w->Action_LangENExecute();
  EXPECT_EQ(buttons(), QStringLiteral("&Yes/&No/OK"));
  EXPECT_EQ(saveDialog(), QStringLiteral("&Save/Cancel"));
}

TEST_F(MainWindow, TrayIconAppearsWhenATrayDoesAndTheWindowNeverHidesWithoutIt) {
  storeSettings(QString(), QString());
  bool tray = false;
  TFrm_Main::Options options{0};
  // The window polls this probe every 20 ms, so changing the local flag stands in for a tray host
  // appearing or leaving while the program runs.
  options.trayProbe = [&] { return tray; };
  options.trayPollMs = 20;
  auto w = std::make_unique<TFrm_Main>(options);
  w->show();
  QApplication::processEvents();
  EXPECT_FALSE(w->TrayIcon_Main->isVisible());
  // No tray yet: send to tray and minimise leave the window reachable.
  w->Action_SendToTrayExecute();
  QApplication::processEvents();
  EXPECT_TRUE(w->isVisible());
  w->Action_BringToFrontExecute();

  tray = true;  // the tray host starts after the program
  EXPECT_TRUE(test::waitUntil([&] { return w->TrayIcon_Main->isVisible(); }, 10000));
  EXPECT_EQ(w->trayToolTip(), QStringLiteral("Brivelo : idle"));
  w->Action_SendToTrayExecute();
  QApplication::processEvents();
  // With a tray present, sending to the tray hides the window.
  EXPECT_FALSE(w->isVisible());

  tray = false;  // the tray host goes away while the window is in it
  // When the tray goes away while the window is hidden in it, the window is shown again.
  EXPECT_TRUE(test::waitUntil([&] { return w->isVisible(); }, 10000));
  EXPECT_FALSE(w->TrayIcon_Main->isVisible());
  tray = true;  // and comes back: the icon is shown again
  EXPECT_TRUE(test::waitUntil([&] { return w->TrayIcon_Main->isVisible(); }, 10000));
}

// Trays that report clicks through the StatusNotifierItem protocol may never send a
// double click: a single click shows or hides the window, and the icon has a menu.
TEST_F(MainWindow, TrayIconMenuAndSingleClickReachTheWindow) {
  storeSettings(QString(), QString());
  TFrm_Main::Options options{0};
  options.trayProbe = [] { return true; };
  auto w = std::make_unique<TFrm_Main>(options);
  w->show();
  QApplication::processEvents();
  ASSERT_TRUE(w->trayIconShown());
  QStringList items;
  for (QAction* a : w->TrayIcon_Main->contextMenu()->actions()) items << (a->isSeparator() ? QStringLiteral("|") : a->text());
  // Menu texts keep their accelerators, and "|" stands for the separator.
  EXPECT_EQ(items, QStringList({"Show/&Hide the window", "&Check all now", "|", "&Quit"}));

  // A single click toggles: the first hides the window and the second shows it again.
  w->TrayIconActivated(QSystemTrayIcon::Trigger);
  QApplication::processEvents();
  EXPECT_FALSE(w->isVisible());
  w->TrayIconActivated(QSystemTrayIcon::Trigger);
  QApplication::processEvents();
  EXPECT_TRUE(w->isVisible());
  w->TrayIconActivated(QSystemTrayIcon::DoubleClick);  // a double click never hides it
  QApplication::processEvents();
  EXPECT_TRUE(w->isVisible());

  // Quit takes the Close command's road: it asks while tasks run, and ends the program
  // whatever the window's state.
  w->Action_SendToTrayExecute();
  QApplication::processEvents();
  bool closed = false;
  // Set when the window reports it has closed for good.
  QObject::connect(w.get(), &TFrm_Main::closedForGood, [&] { closed = true; });
  action(*w, "Action_Quit")->trigger();
  EXPECT_TRUE(closed);
  // No tasks are running, so Quit asks nothing before closing.
  EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(MainWindow, OnlyCommandsWithAHintShowATip) {
  storeSettings(QString(), QString());
  auto w = makeWindow();
  w->show();
  w->Action_AboutExecute();
  QApplication::processEvents();
  // Sends a tooltip help event to the About page's tool button bound to the given action; returns
  // the text shown, an empty string if no tip appears, or "no button" if no button uses the
  // action.
  auto tipOf = [&](QAction* action) {
    for (auto* b : w->TabSheet_About->findChildren<QToolButton*>()) {
      if (b->defaultAction() != action) continue;
      // Hidden first, so a tip still showing from the previous call is not read as this button's.
      QToolTip::hideText();
      QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), b->mapToGlobal(QPoint(5, 5)));
      QApplication::sendEvent(b, &help);
      return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    return QStringLiteral("no button");
  };
  // The licence command has no hint and shows no tip, while the close command has one and shows
  // it.
  EXPECT_EQ(tipOf(w->Action_AboutLicense), QString());
  EXPECT_EQ(tipOf(w->Action_AboutClose), QStringLiteral("Closes the about box"));
  // Hidden so the last tip does not stay on screen into the tests that follow.
  QToolTip::hideText();
}
