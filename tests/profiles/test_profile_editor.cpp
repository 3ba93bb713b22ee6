// The profile editor, the folder list and the About page in the real window.
#include "AboutText.h"
#include "ConnectionTest.h"
#include "DbFixture.h"
#include "DovecotServer.h"
#include "FolderSync.h"
#include "MessageBoxes.h"
#include "PasswordCipher.h"
#include "ProfileEditor.h"
#include "ProfileList.h"
#include "ScriptedServer.h"
#include "TaskSetManager.h"
#include "TempFolder.h"
#include "TestCertificates.h"
#include "TlsPolicy.h"
#include "TestWait.h"
#include "Translation.h"
#include "U_global.h"
#include "U_main.h"
#include "U_mailmovethread.h"
#include "UrlRecorder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace brivelo;
using namespace brivelo::test;

namespace {

// Fixture shared by every test: a fresh data module from the DbFixture, a main window wired to it,
// and an editor pointer taken from that window. Message boxes never reach the screen. Each box is
// recorded in boxes as "caption: text", in the order raised, and is answered with the next value
// from answers.
class Editor : public ::testing::Test {
 protected:
  // The order matters. The catalogues come first so captions compare as English. The box handler
  // is installed before the window exists, so any box raised while it is built is captured. The
  // data module is attached before RefreshTaskSet, so the profile grid and task set are built from
  // this test's database.
  void SetUp() override {
    useCatalogues(QStringLiteral("EN_en"));
    // Clearing the user-scope settings keeps window geometry, language or other choices stored by
    // an earlier run from changing positions and texts that the tests compare.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tivra"), QStringLiteral("Brivelo")).clear();
    // The conditional mixes bool and int, so the lambda returns int. Queued answers such as
    // kAnswerCancel pass through unchanged. Once the queue is empty, every further box gets 0, so
    // a test that expects more boxes than it queued still runs.
    ui::SetBoxHandler([this](const ui::BoxRequest& r) {
      boxes << r.caption + QStringLiteral(": ") + r.text;
      return answers.isEmpty() ? false : answers.takeFirst();
    });
    // The window is declared after dm, so it is destroyed first. It never outlives the data module
    // it was given.
    dm = db.openDataModule();
    window = std::make_unique<TFrm_Main>(TFrm_Main::Options{0});
    window->setDataModule(dm.get());
    window->RefreshTaskSet();
    // The editor is owned by the window. The pointer is only valid until window is reset.
    e = window->profileEditor();
  }
  // Every task is stopped, and the test waits up to 20 s for the task set to drain, so no mail
  // thread still runs when the window goes. The guard covers the test that destroys the window
  // itself. The handler is cleared last so later code does not record into a dead fixture.
  void TearDown() override {
    if (window) {
      window->StopAllTasks(true);
      EXPECT_TRUE(waitUntil([&] { return window->taskCount() == 0; }, 20000));
    }
    window.reset();
    ui::SetBoxHandler(nullptr);
  }
  // Reloads the profiles and copies one row. With the default of -1 every row is copied in turn,
  // so the last row wins. With no rows, or a row past the end, the default Profile comes back,
  // whose accountId the tests expect to be -1. Hosts and logins are not read back.
  Profile stored(int row = -1) {
    EXPECT_TRUE(dm->LoadProfiles());
    auto& q = dm->ZReadOnlyQuery_main;
    Profile p;
    int i = 0;
    // The counter advances together with next(), so i is the position of the row the query stands
    // on.
    for (q.first(); !q.eof(); q.next(), ++i) {
      if (row >= 0 && i != row) continue;
      p.accountId = qint32(q.asInt("ACCOUNTID"));
      p.accountName = fromDbText(q.asBytes("ACCOUNTNAME"));
      p.accountActive = qint32(q.asInt("ACCOUNTACTIVE"));
      p.accountCheckInterval = qint32(q.asInt("ACCOUNTCHECKINTERVAL"));
      p.accountDeleted = qint32(q.asInt("ACCOUNTDELETED"));
      p.imap4Port = qint32(q.asInt("IMAP4PORT"));
      p.imap4DestFolder = fromDbText(q.asBytes("IMAP4DESTFOLDER"));
      // Passwords stay as the stored bytes, so tests can run DecryptPassword on them with the data
      // module's pass phrase.
      p.imap4Pwd = q.asBytes("IMAP4PWD");
      p.pop3Port = qint32(q.asInt("POP3PORT"));
      p.pop3Pwd = q.asBytes("POP3PWD");
      p.pop3Timeout = qint32(q.asInt("POP3TIMEOUT"));
      p.pop3LeaveMailOnServer = qint32(q.asInt("POP3LEAVEMAILONSERVER"));
      p.pop3GetOnlyNew = qint32(q.asInt("POP3GETONLYNEW"));
      p.pop3Security = qint32(q.asInt("POP3SECURITY"));
      p.imap4Security = qint32(q.asInt("IMAP4SECURITY"));
      p.pop3CertSha256 = fromDbText(q.asBytes("POP3CERTSHA256"));
      p.imap4CertSha256 = fromDbText(q.asBytes("IMAP4CERTSHA256"));
    }
    return p;
  }
  // The navigation header shows "New Profile" for an unsaved profile and "Profile : name"
  // otherwise.
  QString header() const { return window->JvNavPanelHeader_ProfileEdit->text(); }
  // Values with which the profile can be saved; both servers in plain text.
  void fillComplete() {
    e->Edit_IMAPHost->setText(QStringLiteral("imap.example"));
    e->Edit_IMAPLogin->setText(QStringLiteral("anna"));
    e->Edit_POPServer->setText(QStringLiteral("pop.example"));
    e->Edit_POPLogin->setText(QStringLiteral("anna"));
    plainText();
    e->JvValidateEdit_IMAPPort->setText(QStringLiteral("143"));
    e->JvValidateEdit_POPPort->setText(QStringLiteral("110"));
    if (e->ComboBox_IMAPFolder->count() == 0) e->ComboBox_IMAPFolder->addItem(QStringLiteral("INBOX"), QStringLiteral("INBOX"));
  }
  // Index 0 is the choice shown as "None". It suits the plain-text scripted and local servers.
  void plainText() {
    e->ComboBox_IMAPSecurity->setCurrentIndex(0);
    e->ComboBox_POPSecurity->setCurrentIndex(0);
  }
  // Returns the shown texts, which can carry a marker suffix, not the item data.
  QStringList folderItems() const {
    QStringList items;
    for (int i = 0; i < e->ComboBox_IMAPFolder->count(); ++i) items << e->ComboBox_IMAPFolder->itemText(i);
    return items;
  }
  // Synchronize Folders, and the bounded wait for its result.
  void synchronize() {
    window->Action_GetIMAPFolderListExecute();
    EXPECT_TRUE(waitUntil([&] { return !window->folderSync()->busy(); }, 30000));
  }

  DbFixture db;
  std::unique_ptr<Tfrm_dm> dm;
  std::unique_ptr<TFrm_Main> window;
  ProfileEditor* e = nullptr;
  // One entry per box, "caption: text", in the order raised. Tests clear it before the step they
  // check.
  QStringList boxes;
  QList<int> answers;  // ui::kAnswerNo, kAnswerYes, kAnswerCancel
};

}  // namespace

// Page index 3 is the profile editor page throughout these tests. An id of -1 marks a profile that
// has not been saved yet.
TEST_F(Editor, NewProfileStartsWithTlsAndIsSavedOnlyComplete) {
  window->Action_ProfileAddExecute();
  EXPECT_EQ(window->currentPageIndex(), 3);
  EXPECT_EQ(header(), QStringLiteral("New Profile"));
  EXPECT_EQ(e->JvValidateEdit_ProfileID->text(), QStringLiteral("-1"));
  EXPECT_FALSE(e->JvValidateEdit_ProfileID->isEnabled());
  EXPECT_FALSE(e->ComboBox_IMAPFolder->isEnabled());
  EXPECT_EQ(e->Edit_IMAPPassword->echoMode(), QLineEdit::Password);
  // Fixed pixel positions: the layout is absolute, and other tests check that controls did not
  // move.
  EXPECT_EQ(e->Edit_POPServer->pos(), QPoint(288, 168));
  // TLS from the first byte on its own ports (RFC 8314).
  EXPECT_EQ(e->ComboBox_IMAPSecurity->currentText(), QStringLiteral("SSL/TLS"));
  EXPECT_EQ(e->ComboBox_POPSecurity->currentText(), QStringLiteral("SSL/TLS"));
  EXPECT_EQ(e->JvValidateEdit_IMAPPort->text(), QStringLiteral("993"));
  EXPECT_EQ(e->JvValidateEdit_POPPort->text(), QStringLiteral("995"));

  // Nothing that cannot work is saved: the box names the field, which gets the focus.
  window->show();
  QApplication::setActiveWindow(window.get());
  // The synchronize button is found by object name. When no folder is chosen, the focus goes
  // there, since the folder combo is disabled until a list is fetched.
  QWidget* sync = e->page()->findChild<QWidget*>(QStringLiteral("SpeedButton_UpdateIMAPFolderList"));
  // Each row breaks one field of an otherwise complete profile. A null text means the field is
  // cleared, and a null field means the folder combo is emptied. The expected box is matched as a
  // prefix, so some rows give only its start.
  const struct { const char* name; QLineEdit* field; const char* text; QWidget* focus; const char* box; } rows[] = {
      {"empty profile", e->Edit_IMAPHost, nullptr, e->Edit_IMAPHost, "\"IMAP4 Server\" is empty."},
      {"blank host", e->Edit_IMAPHost, " \t", e->Edit_IMAPHost, "\"IMAP4 Server\" is empty."},
      {"port 0", e->JvValidateEdit_IMAPPort, "0", e->JvValidateEdit_IMAPPort, "\"IMAP4 Port\" must be a number from 1 to 65535."},
      {"port too big", e->JvValidateEdit_IMAPPort, "65536", e->JvValidateEdit_IMAPPort, "\"IMAP4 Port\" must be"},
      {"IMAP4 login", e->Edit_IMAPLogin, "", e->Edit_IMAPLogin, "\"IMAP4 Login\" is empty."},
      {"POP3 host", e->Edit_POPServer, "", e->Edit_POPServer, "\"POP3 Server\" is empty."},
      {"POP3 port empty", e->JvValidateEdit_POPPort, "", e->JvValidateEdit_POPPort, "\"POP3 Port\" must be"},
      {"POP3 login", e->Edit_POPLogin, "", e->Edit_POPLogin, "\"POP3 Login\" is empty."},
      {"no folder", nullptr, nullptr, sync, "\"IMAP4 Destination Folder\" is empty."},
  };
  // Each pass starts from fillComplete, so only the row's own field is wrong. For the "empty
  // profile" row, the add action then resets the whole editor. Every field is empty, yet exactly
  // one box names IMAP4 Server, so checking stops at the first failing field.
  for (const auto& r : rows) {
    if (r.field) fillComplete();
    if (r.field && r.text) r.field->setText(QLatin1String(r.text));
    else if (r.field) r.field->clear();
    if (!r.field) {
      fillComplete();
      e->ComboBox_IMAPFolder->clear();
    }
    if (QLatin1String(r.name) == QLatin1String("empty profile")) window->Action_ProfileAddExecute();
    boxes.clear();
    window->Action_ProfileUpdatePostExecute();
    // ASSERT ends the test on any other count, so boxes[0] below is never read from an empty list.
    ASSERT_EQ(boxes.size(), 1) << r.name;
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Error: ") + QLatin1String(r.box))) << boxes[0].toStdString();
    EXPECT_EQ(QApplication::focusWidget(), r.focus) << r.name;
    EXPECT_EQ(window->currentPageIndex(), 3) << r.name;
    EXPECT_EQ(stored().accountId, -1) << r.name;  // nothing stored
  }
  // In German the box names the German caption.
  window->Action_LangDEExecute();
  // fillComplete works on widgets, not on texts, so it still fills the fields after the language
  // switch. Only the caption in the box changes.
  fillComplete();
  e->Edit_POPLogin->clear();
  boxes.clear();
  window->Action_ProfileUpdatePostExecute();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].contains(QStringLiteral("\u201ePOP3-Benutzer\u201c ist leer."))) << boxes[0].toStdString();
  window->Action_LangENExecute();

  // A complete profile saves with no box at all and returns to the profile list on page 1. The
  // checks below record the defaults a new profile gets: inactive, an interval of 1, a POP3
  // timeout of 60, leave mail on the server, and fetch only new mail.
  fillComplete();
  boxes.clear();
  window->Action_ProfileUpdatePostExecute();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  EXPECT_EQ(window->currentPageIndex(), 1);
  const Profile p = stored();
  EXPECT_NE(p.accountId, -1);
  EXPECT_EQ(p.accountActive, 0);
  EXPECT_EQ(p.accountCheckInterval, 1);
  EXPECT_EQ(p.pop3Timeout, 60);
  EXPECT_EQ(p.pop3LeaveMailOnServer, 1);
  EXPECT_EQ(p.pop3GetOnlyNew, 1);
  EXPECT_EQ(p.imap4DestFolder, QStringLiteral("INBOX"));
  // No certificate was trusted, so no pin is stored.
  EXPECT_EQ(p.imap4CertSha256, QString());
  // No POP3 password was typed, so the stored bytes must decrypt to an empty array.
  EXPECT_EQ(DecryptPassword(p.pop3Pwd, dm->secrets().passwordPassPhrase), QByteArray());
  EXPECT_EQ(window->profileList()->RowCount(), 1);
}

// keyClick sends a press and a release with no modifier, so Key_H types a lowercase h. The header
// is expected to change after every single key.
TEST_F(Editor, HeaderFollowsTheNameAtEveryKeyRelease) {
  window->Action_ProfileAddExecute();
  QTest::keyClick(e->Edit_ProfileName, Qt::Key_H);
  EXPECT_EQ(header(), QStringLiteral("Profile : h"));
  QTest::keyClicks(e->Edit_ProfileName, QStringLiteral("ome"));
  EXPECT_EQ(header(), QStringLiteral("Profile : home"));
}

TEST_F(Editor, DeleteMailWarningAnsweredNoKeepsMailOnTheServer) {
  // Each pass adds its own profile, so the first pass saves row 0 and the second row 1. The bool
  // goes into the int list as 0 or 1 and comes back from the box handler as the answer.
  for (bool yes : {false, true}) {
    window->Action_ProfileAddExecute();
    fillComplete();
    e->CheckBox_POPLeaveMailOnServer->setChecked(false);
    boxes.clear();
    answers = {yes};
    window->Action_ProfileUpdatePostExecute();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Warning: You decided not to leave mail on the server.\r\n")));
    // Answering No puts the box back to "leave mail" before saving, so the stored flag stays 1.
    // Yes saves the unchecked box as 0.
    EXPECT_EQ(e->CheckBox_POPLeaveMailOnServer->isChecked(), !yes);
    EXPECT_EQ(stored(yes ? 1 : 0).pop3LeaveMailOnServer, yes ? 0 : 1) << yes;
  }
}

// The stored profile is inactive and deleted. Its IMAP4 password is bytes that cannot be
// decrypted, and its POP3 password is encrypted non-ASCII text given as UTF-8 bytes.
TEST_F(Editor, EditKeepsFolderAndUndeletesAndShowsAnUndecipherablePasswordEmpty) {
  Profile p;
  p.accountName = QStringLiteral("Archiv profile");
  p.accountActive = 0;
  p.accountDeleted = 1;
  p.imap4DestFolder = QStringLiteral("Archiv/2026");
  p.imap4Host = p.pop3Host = QStringLiteral("mail.example");
  p.imap4Login = p.pop3Login = QStringLiteral("anna");
  p.imap4Port = 143;
  p.pop3Port = 110;
  p.imap4Pwd = "garbage!";
  p.pop3Pwd = EncryptPassword("p\xC3\xA4ss", dm->secrets().passwordPassPhrase);
  ASSERT_TRUE(dm->SaveProfile(p));
  // Profiles saved straight through the data module only show in the grid after RefreshTaskSet.
  // Edit then opens the current row, here the only one.
  window->RefreshTaskSet();
  window->Action_ProfileEditExecute();
  EXPECT_EQ(window->currentPageIndex(), 3);
  EXPECT_EQ(header(), QStringLiteral("Profile : Archiv profile"));
  // Before any synchronization, the combo holds just the stored folder and stays disabled.
  EXPECT_EQ(e->ComboBox_IMAPFolder->count(), 1);
  EXPECT_EQ(e->ComboBox_IMAPFolder->currentText(), QStringLiteral("Archiv/2026"));
  EXPECT_FALSE(e->ComboBox_IMAPFolder->isEnabled());
  // A password that cannot be decrypted is shown as empty, not as a failure. Saving then stores it
  // re-encrypted as empty.
  EXPECT_EQ(e->Edit_IMAPPassword->text(), QString());
  EXPECT_EQ(e->Edit_POPPassword->text(), QString::fromUtf8("p\xC3\xA4ss"));
  window->Action_ProfileUpdatePostExecute();
  const Profile saved = stored();
  // Saving from the editor clears the deleted flag.
  EXPECT_EQ(saved.accountDeleted, 0);
  EXPECT_EQ(saved.imap4DestFolder, QStringLiteral("Archiv/2026"));
  EXPECT_EQ(DecryptPassword(saved.imap4Pwd, dm->secrets().passwordPassPhrase), QByteArray());
  EXPECT_EQ(window->profileList()->RowCount(), 1);
}

TEST_F(Editor, CurrentProfileIsHighlightedAndStaysAcrossRefreshes) {
  QTableWidget* grid = window->KStringGrid_Profiles;
  window->resize(900, 500);
  window->show();
  window->Action_ShowProfilesExecute();
  QApplication::processEvents();
  // Gives the current row only when exactly one row is selected and it is that row. Otherwise it
  // gives -2, which cannot be mistaken for -1, meaning no current row.
  auto selected = [&] {
    const auto rows = grid->selectionModel()->selectedRows();
    return rows.size() == 1 && rows[0].row() == grid->currentRow() ? grid->currentRow() : -2;
  };
  // Empty: nothing selected, Edit and Delete off.
  EXPECT_EQ(grid->currentRow(), -1);
  EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty());
  EXPECT_FALSE(window->Action_ProfileEdit->isEnabled());
  // These profiles carry only a name. Later saves from the editor need fillComplete to supply
  // hosts and logins.
  for (const char* name : {"one", "two", "three"}) {
    Profile p;
    p.accountName = QLatin1String(name);
    ASSERT_TRUE(dm->SaveProfile(p));
  }
  window->RefreshTaskSet();
  EXPECT_EQ(selected(), 0);  // the first row, shown selected
  EXPECT_TRUE(window->Action_ProfileDelete->isEnabled());
  grid->setCurrentCell(2, 1);
  // The id is read before the delete, so it can be compared once the grid is rebuilt.
  const QString id = window->profileList()->Cell(QStringLiteral("profileid"), 2);
  // Delete acts on the highlighted row, which stays current after the rebuild.
  window->Action_ProfileDeleteExecute();
  EXPECT_EQ(selected(), 2);
  EXPECT_EQ(window->profileList()->SelectedProfileId(), id);
  // Delete marks the row as removed instead of dropping it, so the grid keeps three rows and the
  // row indexes stay the same.
  EXPECT_EQ(window->profileList()->Cell(QStringLiteral("removed"), 2), QStringLiteral("YES"));
  EXPECT_EQ(window->profileList()->Cell(QStringLiteral("removed"), 0), QStringLiteral("NO"));
  // The columns fill the grid, on showing and after a switch made on another page.
  auto filled = [&] {
    // True only when the column widths add up exactly to the viewport width.
    int sum = 0;
    for (int c = 0; c < grid->columnCount(); ++c) sum += grid->columnWidth(c);
    return sum == grid->viewport()->width();
  };
  EXPECT_TRUE(filled());
  // The language and window size change while the grid is hidden on another page. The columns must
  // refit when the list is shown again.
  window->Action_ProgSettingsExecute();
  window->Action_LangFRExecute();
  window->resize(1000, 520);
  window->Action_ShowProfilesExecute();
  QApplication::processEvents();
  EXPECT_TRUE(waitUntil(filled, 5000));  // as the platform resizes the window
  EXPECT_EQ(window->profileList()->SelectedProfileId(), id);
  // No column may be narrower than its header's size hint, so the French headers are not cut.
  for (int c = 0; c < grid->columnCount(); ++c)
    EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c)) << c;

  // A profile saved for the first time becomes the highlighted one.
  window->Action_LangENExecute();
  window->Action_ShowProfilesExecute();
  grid->setCurrentCell(0, 1);
  // A current row is set first, so the check below proves that the new profile takes the highlight
  // from it.
  window->Action_ProfileAddExecute();
  fillComplete();
  e->Edit_ProfileName->setText(QStringLiteral("four"));
  window->Action_ProfileUpdatePostExecute();
  // Four rows: the removed one is still listed.
  ASSERT_EQ(window->profileList()->RowCount(), 4);
  EXPECT_EQ(window->profileList()->Cell(QStringLiteral("profilename"), selected()), QStringLiteral("four"));
  // and an edited one stays so.
  grid->setCurrentCell(1, 1);
  window->Action_ProfileEditExecute();
  e->Edit_ProfileName->setText(QStringLiteral("two, edited"));
  // fillComplete runs after the rename. The stored profile has no hosts or logins, and without
  // them the save would stop on a validation box.
  fillComplete();
  window->Action_ProfileUpdatePostExecute();
  EXPECT_EQ(selected(), 1);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(Editor, EditAndDeleteNeedARowAndReportFailures) {
  // With an empty grid, Edit and Delete must do nothing at all, not even show a box.
  window->Action_ProfileEditExecute();
  window->Action_ProfileDeleteExecute();
  EXPECT_TRUE(boxes.isEmpty());  // no row: nothing at all
  Profile p;
  p.accountName = QStringLiteral("runs");
  // An active profile with an interval becomes a running task once the task set is refreshed.
  p.accountActive = 1;
  p.accountCheckInterval = 60;
  ASSERT_TRUE(dm->SaveProfile(p));
  window->RefreshTaskSet();
  ASSERT_EQ(window->taskCount(), 1);
  // A raw pointer into the task set, which keeps ownership. It is used only while the set still
  // holds the task.
  TMailMoveThread* task = window->taskSet()->tasks().front().get();
  // Delete asks nothing, rebuilds the list, and tells the task to stop.
  window->Action_ProfileDeleteExecute();
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_EQ(window->profileList()->Cell("removed", 0), QStringLiteral("YES"));
  // Deleting asks the task to stop after its current run, instead of ending it at once.
  EXPECT_TRUE(task->StopAfterRun());
  // A grid row whose profile is gone from the query: the load fails.
  window->KStringGrid_Profiles->item(0, 0)->setText(QStringLiteral("4242"));
  window->Action_ProfileEditExecute();
  EXPECT_EQ(boxes, QStringList{QStringLiteral("Error: Error loading profile")});
  // The failed load leaves the window on page 0 instead of opening the editor.
  EXPECT_EQ(window->currentPageIndex(), 0);
}

TEST_F(Editor, FolderListFromDovecot) {
  // A real IMAP server with one user and two folders whose names are not ASCII.
  DovecotServer server;
  server.addUser(QStringLiteral("anna"), QStringLiteral("s3cret"));
  server.createFolder(QStringLiteral("anna"), QStringLiteral("Entw\u00fcrfe"));
  server.createFolder(QStringLiteral("anna"), QStringLiteral("\u53f0\u5317"));
  ASSERT_TRUE(server.start()) << server.startError().toStdString();
  window->Action_ProfileAddExecute();
  plainText();
  // A host made only of blanks counts as missing. The fetch is refused with a box before any
  // connection is made.
  e->Edit_IMAPHost->setText(QStringLiteral("  \t"));
  e->Edit_IMAPLogin->setText(QStringLiteral("anna"));
  synchronize();
  EXPECT_EQ(boxes, QStringList{QStringLiteral("Error: You will need to complete IMAP4 data\r\nprior to loading the IMAP4 folder list.")});

  boxes.clear();
  e->Edit_IMAPHost->setText(QStringLiteral("127.0.0.1"));
  e->JvValidateEdit_IMAPPort->setText(QString::number(server.imapPort()));
  e->Edit_IMAPPassword->setText(QStringLiteral("wrong"));
  // A wrong password gives exactly one box, whose reason follows the CRLF, and the folder combo
  // stays disabled.
  synchronize();
  // One box, saying why.
  ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Error: Error connecting to IMAP4 Server:\r\nlogin refused: ")))
      << boxes[0].toStdString();
  EXPECT_FALSE(e->ComboBox_IMAPFolder->isEnabled());

  boxes.clear();
  e->Edit_IMAPPassword->setText(QStringLiteral("s3cret"));
  synchronize();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  EXPECT_TRUE(e->ComboBox_IMAPFolder->isEnabled());
  // INBOX first, then by name.
  EXPECT_EQ(folderItems(), QStringList({"INBOX", "Entw\u00fcrfe", "\u53f0\u5317"}));
  EXPECT_EQ(e->ComboBox_IMAPFolder->currentIndex(), 0);
  // Saved as chosen: the readable name.
  e->ComboBox_IMAPFolder->setCurrentText(QStringLiteral("\u53f0\u5317"));
  // The POP3 fields are filled only so the save can pass validation. The folder check is the point
  // of this step.
  e->Edit_POPServer->setText(QStringLiteral("127.0.0.1"));
  e->Edit_POPLogin->setText(QStringLiteral("anna"));
  window->Action_ProfileUpdatePostExecute();
  const Profile saved = stored();
  EXPECT_EQ(saved.imap4DestFolder, QStringLiteral("\u53f0\u5317"));

  // Synchronize Folders on the saved profile keeps its folder chosen.
  window->Action_ProfileEditExecute();
  EXPECT_EQ(e->ComboBox_IMAPFolder->currentText(), QStringLiteral("\u53f0\u5317"));
  e->Edit_IMAPPassword->setText(QStringLiteral("s3cret"));
  synchronize();
  EXPECT_EQ(folderItems(), QStringList({"INBOX", "Entw\u00fcrfe", "\u53f0\u5317"}));
  EXPECT_EQ(e->ComboBox_IMAPFolder->currentText(), QStringLiteral("\u53f0\u5317"));
}

TEST_F(Editor, FolderListFailuresFromAScriptedServer) {
  // Each script drives the scripted server through greeting, LOGIN, LIST and LOGOUT, or stops
  // early. items counts the combo entries expected afterwards. The one-entry rows leave only the
  // pre-chosen folder, so a failed fetch must not empty the list.
  const struct { const char* name; QStringList script; QString box; int items; } rows[] = {
      {"LIST refused", {"S:* OK [CAPABILITY IMAP4rev1] hi", "C:LOGIN", "S:B1 OK", "C:LIST", "S:B2 NO not now", "C:LOGOUT", "S:B3 OK"},
       "Error: Error retrieving IMAP4 folder list:\r\n", 1},
      {"no mailbox listed", {"S:* OK [CAPABILITY IMAP4rev1] hi", "C:LOGIN", "S:B1 OK", "C:LIST", "S:B2 OK done", "C:LOGOUT", "S:B3 OK"},
       "Error: Error retrieving IMAP4 folder list", 1},
      {"greeting not OK", {"S:* BYE busy", "X"}, "Error: Error connecting to IMAP4 Server:\r\n", 1},
      {"two folders", {"S:* OK [CAPABILITY IMAP4rev1] hi", "C:LOGIN", "S:B1 OK", "C:LIST", "S:* LIST () \".\" Eins", "S:* LIST () \".\" {4}",
                       "R:Zwei%0D%0A", "S:B2 OK", "C:LOGOUT", "S:B3 OK"},
       QString(), 3},  // the folder chosen before stays, marked
  };
  for (const auto& r : rows) {
    ScriptedServer server(r.script);
    window->Action_ProfileAddExecute();
    plainText();
    // This entry stands for the folder the profile had chosen. Every row expects it still current
    // afterwards, matched as a prefix because it may carry a marker.
    e->ComboBox_IMAPFolder->addItem(QStringLiteral("kept"));
    e->Edit_IMAPHost->setText(QStringLiteral("127.0.0.1"));
    e->JvValidateEdit_IMAPPort->setText(QString::number(server.port()));
    // The login is typed already in quotes and the password is empty. The LOGIN line checked below
    // shows what is sent for such values.
    e->Edit_IMAPLogin->setText(QStringLiteral("\"anna\""));
    e->Edit_IMAPPassword->clear();
    boxes.clear();
    synchronize();
    // The server must finish before its recorded client lines are read, or the LOGOUT line might
    // be missing.
    server.waitFinished();
    if (r.box.isEmpty()) {
      EXPECT_TRUE(boxes.isEmpty()) << r.name;
    } else {
      ASSERT_EQ(boxes.size(), 1) << r.name;  // one box per failure
      EXPECT_TRUE(boxes[0].startsWith(r.box)) << boxes[0].toStdString();
      // For prefixes that end in CRLF, the reason follows. The size check requires more than two
      // characters after the prefix.
      if (r.box.endsWith(QLatin1String("\r\n"))) {
        EXPECT_GT(boxes[0].size(), r.box.size() + 2) << r.name;  // the reason
      }
    }
    EXPECT_EQ(e->ComboBox_IMAPFolder->count(), r.items) << r.name;
    EXPECT_TRUE(e->ComboBox_IMAPFolder->currentText().startsWith(QLatin1String("kept"))) << r.name;
    const QStringList lines = server.clientLines();
    // The greeting row has only two script entries, and LOGIN is never reached, so the client-line
    // checks are skipped for it.
    if (r.script.size() > 2) {
      EXPECT_EQ(lines.value(0), QStringLiteral("B1 LOGIN \"anna\"")) << r.name;  // pre-quoted, no empty password
      EXPECT_TRUE(lines.last().endsWith(QLatin1String("LOGOUT"))) << r.name;   // always logged out
    }
  }
}

TEST_F(Editor, SecurityChoiceBesideEachServerFollowsThePortAndIsSaved) {
  window->Action_ProfileAddExecute();
  // The existing controls stay where they were; the new ones lie below both columns.
  EXPECT_EQ(e->JvValidateEdit_IMAPPort->pos(), QPoint(168, 168));
  EXPECT_EQ(e->JvValidateEdit_POPPort->pos(), QPoint(288, 208));
  // The security combos lie below both columns. The loop below checks that no visible control on
  // the page overlaps either of them.
  EXPECT_EQ(e->ComboBox_IMAPSecurity->pos(), QPoint(16, 344));
  EXPECT_EQ(e->ComboBox_POPSecurity->pos(), QPoint(288, 344));
  const QWidget* page = e->ComboBox_IMAPSecurity->parentWidget();
  for (const QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    for (const QComboBox* c : {e->ComboBox_IMAPSecurity, e->ComboBox_POPSecurity})
      if (w != c && w->isVisibleTo(page)) {
        EXPECT_FALSE(w->geometry().intersects(c->geometry())) << w->objectName().toStdString();
      }
  plainText();
  EXPECT_EQ(e->ComboBox_POPSecurity->currentText(), QStringLiteral("None"));
  // A language switch while the editor is open must relabel the current choice, not reset it.
  window->Action_LangFRExecute();  // the choice follows a switch of language while the editor is open
  EXPECT_EQ(e->ComboBox_POPSecurity->currentText(), QStringLiteral("Aucune"));
  window->Action_LangENExecute();

  // The rows run in order, and each starts from the state the previous one left. Indexes 0, 1 and
  // 2 are None, STARTTLS and SSL/TLS. A standard port follows the choice, 143 to 993 and back, 110
  // to 995 and back. A port the user typed, like 2110, is left alone.
  const struct { const char* name; QComboBox* combo; QLineEdit* port; const char* typed; int choice; const char* after; } rows[] = {
      {"IMAP4 default port to SSL/TLS", e->ComboBox_IMAPSecurity, e->JvValidateEdit_IMAPPort, "143", 2, "993"},
      {"IMAP4 back to STARTTLS", e->ComboBox_IMAPSecurity, e->JvValidateEdit_IMAPPort, nullptr, 1, "143"},
      {"POP3 default port to SSL/TLS", e->ComboBox_POPSecurity, e->JvValidateEdit_POPPort, "110", 2, "995"},
      {"POP3 back to None", e->ComboBox_POPSecurity, e->JvValidateEdit_POPPort, nullptr, 0, "110"},
      {"POP3 own port kept", e->ComboBox_POPSecurity, e->JvValidateEdit_POPPort, "2110", 2, "2110"},
  };
  for (const auto& r : rows) {
    if (r.typed) r.port->setText(QLatin1String(r.typed));
    r.combo->setCurrentIndex(r.choice);
    EXPECT_EQ(r.port->text(), QLatin1String(r.after)) << r.name;
  }
  // The fields are set one by one, because fillComplete would reset both security choices to plain
  // and the ports to 143 and 110.
  e->ComboBox_IMAPSecurity->setCurrentIndex(2);
  // A 64-character hex pin set directly. It must be stored and loaded back unchanged.
  e->setImap4CertSha256(QString(64, QLatin1Char('b')));
  e->Edit_IMAPHost->setText(QStringLiteral("imap.example"));
  e->Edit_IMAPLogin->setText(QStringLiteral("anna"));
  e->Edit_POPServer->setText(QStringLiteral("pop.example"));
  e->Edit_POPLogin->setText(QStringLiteral("anna"));
  e->ComboBox_IMAPFolder->addItem(QStringLiteral("INBOX"), QStringLiteral("INBOX"));
  window->Action_ProfileUpdatePostExecute();
  const Profile saved = stored();
  EXPECT_EQ(saved.imap4Security, 2);
  EXPECT_EQ(saved.imap4Port, 993);
  EXPECT_EQ(saved.pop3Security, 2);
  EXPECT_EQ(saved.pop3Port, 2110);
  EXPECT_EQ(saved.imap4CertSha256, QString(64, QLatin1Char('b')));

  // Loaded back as stored, ports untouched by the choices.
  ASSERT_TRUE(e->LoadProfileEditor(saved.accountId));
  EXPECT_EQ(e->ComboBox_IMAPSecurity->currentIndex(), 2);
  EXPECT_EQ(e->JvValidateEdit_IMAPPort->text(), QStringLiteral("993"));
  EXPECT_EQ(e->JvValidateEdit_POPPort->text(), QStringLiteral("2110"));
  EXPECT_EQ(e->imap4CertSha256(), QString(64, QLatin1Char('b')));
}

TEST_F(Editor, FolderListAsksToTrustAnUnverifiedCertificateAndPinsIt) {
  TestCertificates certs;
  ASSERT_TRUE(certs.ok()) << certs.error().toStdString();
  // The certificate comes from a test authority the system does not trust. The TLS handshake
  // cannot verify, and the editor must ask instead.
  const auto issued = certs.issue(QStringLiteral("localhost"), {"DNS:localhost"});
  DovecotServer server;
  server.addUser(QStringLiteral("anna"), QStringLiteral("s3cret"));
  server.enableTls(issued.certFile, issued.keyFile);
  ASSERT_TRUE(server.start()) << server.startError().toStdString();
  window->Action_ProfileAddExecute();
  e->Edit_IMAPHost->setText(QStringLiteral("localhost"));
  e->Edit_IMAPLogin->setText(QStringLiteral("anna"));
  e->Edit_IMAPPassword->setText(QStringLiteral("s3cret"));
  // Index 1 is STARTTLS, on the server's plain IMAP port.
  e->ComboBox_IMAPSecurity->setCurrentIndex(1);
  e->JvValidateEdit_IMAPPort->setText(QString::number(server.imapPort()));

  // Refusing the certificate gives two boxes: the question, then the connection error that names
  // the issuer. No pin is kept, and the combo stays disabled.
  answers = {false};
  synchronize();
  ASSERT_EQ(boxes.size(), 2) << boxes.join('\n').toStdString();
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Confirmation: The certificate of localhost is not trusted.")));
  // The question must show the subject, the issuer, the start of validity as a local yyyy-MM-dd
  // date, and the fingerprint, so the user can judge it.
  for (const QString& part : {QStringLiteral("Subject: CN=localhost"), QStringLiteral("Issuer: CN=Brivelo Test CA"),
                              QStringLiteral("Valid from ") + issued.certificate.effectiveDate().toLocalTime().toString("yyyy-MM-dd"),
                              QStringLiteral("SHA-256: ") + issued.sha256})
    EXPECT_TRUE(boxes[0].contains(part)) << part.toStdString() << " in " << boxes[0].toStdString();
  EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("Error: Error connecting to IMAP4 Server:\r\ncertificate not trusted (issuer CN=Brivelo Test CA")))
      << boxes[1].toStdString();
  EXPECT_EQ(e->imap4CertSha256(), QString());
  EXPECT_FALSE(e->ComboBox_IMAPFolder->isEnabled());

  boxes.clear();
  // Accepting pins the certificate's SHA-256. The fetch goes on over the same attempt with no
  // further box, and INBOX becomes current.
  answers = {true};
  synchronize();
  ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();  // the question, then the list
  EXPECT_EQ(e->imap4CertSha256(), issued.sha256);
  EXPECT_TRUE(e->ComboBox_IMAPFolder->isEnabled());
  EXPECT_EQ(e->ComboBox_IMAPFolder->currentText(), QStringLiteral("INBOX"));

  boxes.clear();
  synchronize();  // pinned now: no question
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  e->Edit_POPServer->setText(QStringLiteral("localhost"));
  e->Edit_POPLogin->setText(QStringLiteral("anna"));
  window->Action_ProfileUpdatePostExecute();
  EXPECT_EQ(stored().imap4CertSha256, issued.sha256);
  // The pin is saved together with the STARTTLS choice it was made under.
  EXPECT_EQ(stored().imap4Security, 1);
}

TEST_F(Editor, SilentServerNeitherFreezesTheWindowNorOutlastsItsLimit) {
  // A 300 ms reply limit keeps the timeout cases short. The usual limit is restored further down.
  window->folderSync()->setReplyLimit(300);
  QAction* command = window->Action_GetIMAPFolderList;
  const struct { const char* name; QStringList script; const char* box; } rows[] = {
      {"silent after the greeting", {"S:* OK [CAPABILITY IMAP4rev1] hi", "C:LOGIN", "W"}, "Error: Error connecting to IMAP4 Server:\r\n"},
      {"silent in the middle of LIST", {"S:* OK [CAPABILITY IMAP4rev1] hi", "C:LOGIN", "S:B1 OK", "C:LIST", "S:* LIST () \".\" Eins", "W"},
       "Error: Error retrieving IMAP4 folder list:\r\n"},
  };
  // Starts the fetch without waiting, so the test can watch the busy state while the server stays
  // silent.
  auto startFetch = [&](const ScriptedServer& server) {
    window->Action_ProfileAddExecute();
    plainText();
    e->Edit_IMAPHost->setText(QStringLiteral("127.0.0.1"));
    e->JvValidateEdit_IMAPPort->setText(QString::number(server.port()));
    e->Edit_IMAPLogin->setText(QStringLiteral("anna"));
    boxes.clear();
    window->Action_GetIMAPFolderListExecute();
  };
  for (const auto& r : rows) {
    ScriptedServer server(r.script);
    startFetch(server);
    // The exchange runs elsewhere: the command is off, the editor busy, and this thread
    // goes on serving its events.
    EXPECT_TRUE(window->folderSync()->busy()) << r.name;
    EXPECT_FALSE(command->isEnabled()) << r.name;
    EXPECT_EQ(e->page()->cursor().shape(), Qt::BusyCursor) << r.name;
    // and says so, offering Cancel.
    EXPECT_FALSE(e->Label_Busy->isHidden()) << r.name;
    EXPECT_EQ(e->Label_Busy->text(), QStringLiteral("Asking the IMAP4 server for its folders...")) << r.name;
    EXPECT_FALSE(e->Button_BusyCancel->isHidden()) << r.name;
    bool served = false;
    // The zero timer only fires if this thread keeps handling events, which proves the fetch does
    // not block the window.
    QTimer::singleShot(0, [&] { served = true; });
    EXPECT_TRUE(waitUntil([&] { return served; }, 5000)) << r.name;
    EXPECT_TRUE(boxes.isEmpty()) << r.name;
    // It ends by its own limit, with the messages in their order.
    EXPECT_TRUE(waitUntil([&] { return !window->folderSync()->busy(); }, 20000)) << r.name;
    ASSERT_EQ(boxes.size(), 1) << r.name;
    EXPECT_TRUE(boxes[0].startsWith(QLatin1String(r.box))) << boxes[0].toStdString();
    EXPECT_TRUE(command->isEnabled()) << r.name;
    EXPECT_TRUE(e->Label_Busy->isHidden()) << r.name;
    EXPECT_EQ(e->page()->cursor().shape(), Qt::ArrowCursor) << r.name;
    EXPECT_EQ(e->ComboBox_IMAPFolder->count(), 0) << r.name;
  }

  // With the usual limits: Cancel, leaving the editor, and closing the window each end
  // the fetch at once, without a box; the folder choice stays as it was.
  window->folderSync()->setReplyLimit(FolderSync::kReplyLimitMs);
  using End = std::function<void()>;
  const std::pair<const char*, End> ends[] = {
      {"Cancel", [&] { QTest::mouseClick(e->Button_BusyCancel, Qt::LeftButton); }},
      {"another page", [&] { window->Action_ShowLogsExecute(); }},
      {"closing", [&] { window->close(); }},
  };
  for (const auto& [name, end] : ends) {
    ScriptedServer server({"S:* OK [CAPABILITY IMAP4rev1] hi", "C:LOGIN", "W"});
    startFetch(server);
    // A folder chosen before the end, which Cancel must leave current.
    e->ComboBox_IMAPFolder->addItem(QStringLiteral("kept"));
    answers = {ui::kAnswerNo};  // leaving: discard what was typed
    // The fetch must have sent LOGIN and be waiting on the server before it is ended. Otherwise
    // the case would not test interrupting a running exchange.
    ASSERT_TRUE(waitUntil([&] { return server.clientLines().size() == 1; })) << name;
    boxes.clear();
    end();
    // busy() must be false right after the end action, without waiting. The server must see its
    // connection end within 2 s.
    EXPECT_FALSE(window->folderSync()->busy()) << name;
    EXPECT_TRUE(server.waitFinished(2000)) << name;
    QApplication::processEvents();
    // Only the question about what was typed, when leaving the editor for another page.
    EXPECT_EQ(boxes.size(), name == std::string("another page") ? 1 : 0) << name << boxes.join('\n').toStdString();
    if (name == std::string("Cancel")) {
      EXPECT_EQ(e->ComboBox_IMAPFolder->currentText(), QStringLiteral("kept"));
    }
    EXPECT_TRUE(command->isEnabled()) << name;
  }

  // Destroying the window while a fetch runs ends it cleanly.
  ScriptedServer server({"S:* OK [CAPABILITY IMAP4rev1] hi", "C:LOGIN", "W"});
  startFetch(server);
  ASSERT_TRUE(window->folderSync()->busy());
  // Destroying the window mid-fetch must raise no box and must close the connection. TearDown then
  // skips its task check, since window is null.
  window.reset();
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_TRUE(server.waitFinished(2000));
}

TEST_F(Editor, AboutTextFollowsTheLanguageAndLicenceFollowsTheCode) {
  window->Action_LangDEExecute();
  window->Action_AboutExecute();
  // The German About text has 30 lines. The header and the warranty line are not translated, while
  // the label for the external components is.
  const QStringList lines = window->JvScrollText_About->lines();
  ASSERT_EQ(lines.size(), 30);
  EXPECT_EQ(lines[0], QStringLiteral("Brivelo 0.9.3.1 beta"));
  EXPECT_EQ(lines[7], QStringLiteral("This software is provided \"AS IS\","));
  EXPECT_EQ(lines[19], QStringLiteral("Verwendete externe Komponenten :"));
  EXPECT_EQ(lines[20], QStringLiteral("Qt 6 - https://www.qt.io"));
  window->Action_LangFRExecute();
  // Leaving the page and opening About again must rebuild the text in the new language.
  window->Action_ShowTasksExecute();
  window->Action_AboutExecute();
  EXPECT_EQ(window->JvScrollText_About->lines()[19], QStringLiteral("Composants tiers utilisés :"));
  EXPECT_TRUE(window->JvLabel_Mailto->text().contains(QLatin1String("mailto:")));

  TempFolder folder;
  // The licence file is looked up in the application path, which now points at the temporary
  // folder holding only licence.txt and license.txt.
  AppVars().AppPath = folder.path() + QLatin1Char('/');
  folder.write(QStringLiteral("licence.txt"), "fr");
  folder.write(QStringLiteral("license.txt"), "en");
  // Records the URLs the window asks to open, and the checks below read them from opened.
  UrlRecorder urls;
  // Each language code maps to a file name. de_DE and DE_de are expected to differ: de_DE opens
  // licence.txt, while DE_de asks for lizenz.txt, which is absent. One box is then shown and
  // nothing is opened.
  const struct { const char* code; const char* file; } rows[] = {
      {"FR_fr", "licence.txt"}, {"EN_en", "license.txt"}, {"de_DE", "licence.txt"}, {"DE_de", "lizenz.txt"}};
  for (const auto& r : rows) {
    l10n::SelectLanguage(QLatin1String(r.code));
    boxes.clear();
    urls.opened.clear();
    window->Action_AboutLicenseExecute();
    if (QLatin1String(r.file) == QLatin1String("lizenz.txt")) {
      EXPECT_EQ(boxes.size(), 1) << r.code;  // only license.txt and licence.txt are there
      EXPECT_TRUE(urls.opened.isEmpty());
    } else {
      ASSERT_EQ(urls.opened.size(), 1) << r.code;
      EXPECT_EQ(urls.opened[0].toLocalFile(), folder.file(QLatin1String(r.file))) << r.code;
    }
  }
}

// Each server's way of listing: INBOX first, then by name with children after their
// parent; \Noselect and \NonExistent cannot be chosen; the profile's folder stays chosen,
// marked when the server does not list it.
TEST_F(Editor, FolderListKeepsTheFolderAndReadsWellFromEveryServer) {
  // Per server style: the LIST lines sent, the profile's folder chosen before, the expected items
  // in order, the items that cannot be chosen, and the text left current.
  const struct {
    const char* name;
    QStringList listed;
    const char* keep;
    QStringList items;
    QStringList disabled;
    const char* chosen;
  } rows[] = {
      {"Dovecot",
       {"* LIST (\\HasNoChildren) \"/\" Sent", "* LIST (\\HasChildren) \"/\" Archive",
        "* LIST (\\HasNoChildren) \"/\" Archive/2026", "* LIST (\\HasNoChildren) \"/\" INBOX",
        "* LIST (\\Noselect \\HasChildren) \"/\" Lists", "* LIST (\\HasNoChildren) \"/\" Lists/qt",
        "* LIST (\\HasNoChildren) \"/\" \"Entw&APw-rfe\""},
       "Archive",
       {"INBOX", "Archive", "Archive/2026", "Entw\u00fcrfe", "Lists", "Lists/qt", "Sent"},
       {"Lists"},
       "Archive"},
      {"Courier, unordered with the INBOX. prefix",
       {"* LIST (\\Unmarked \\HasNoChildren) \".\" \"INBOX.Sent\"", "* LIST (\\HasChildren) \".\" \"INBOX\"",
        "* LIST (\\Unmarked \\HasNoChildren) \".\" \"INBOX.Archive.2026\"",
        "* LIST (\\Unmarked \\HasChildren) \".\" \"INBOX.Archive\"", "* LIST (\\Unmarked \\HasNoChildren) \".\" \"INBOX.Drafts\""},
       "INBOX.Archive",
       {"INBOX", "INBOX.Archive", "INBOX.Archive.2026", "INBOX.Drafts", "INBOX.Sent"},
       {},
       "INBOX.Archive"},
      {"Cyrus, sorted, without the profile's folder",
       {"* LIST (\\HasChildren) \".\" INBOX", "* LIST (\\HasNoChildren) \".\" INBOX.Archive",
        "* LIST (\\HasNoChildren) \".\" INBOX.Trash"},
       "INBOX.Old",
       {"INBOX.Old (not found on the server)", "INBOX", "INBOX.Archive", "INBOX.Trash"},
       {},
       "INBOX.Old (not found on the server)"},
      {"GNU mailutils, Mail/ and NonExistent",
       {"* LIST (\\NoInferiors) \"/\" Mail/sent", "* LIST (\\NoInferiors) \"/\" Mail/archive",
        "* LIST (\\NoSelect) \"/\" Mail", "* LIST (\\NoInferiors) NIL INBOX", "* LIST (\\NonExistent) \"/\" Gone"},
       "Inbox",  // INBOX in any case is INBOX
       {"INBOX", "Gone", "Mail", "Mail/archive", "Mail/sent"},
       {"Gone", "Mail"},
       "INBOX"},
  };
  for (const auto& r : rows) {
    QStringList script = {"S:* OK [CAPABILITY IMAP4rev1] hi", "C:LOGIN", "S:B1 OK", "C:LIST"};
    for (const QString& line : r.listed) script << QStringLiteral("S:") + line;
    script << "S:B2 OK" << "C:LOGOUT" << "S:B3 OK";
    ScriptedServer server(script);
    window->Action_ProfileAddExecute();
    plainText();
    // The profile's folder is put in before the fetch, as an editor loaded with that folder would
    // hold it.
    if (*r.keep) e->ComboBox_IMAPFolder->addItem(QLatin1String(r.keep), QLatin1String(r.keep));
    e->Edit_IMAPHost->setText(QStringLiteral("127.0.0.1"));
    e->JvValidateEdit_IMAPPort->setText(QString::number(server.port()));
    e->Edit_IMAPLogin->setText(QStringLiteral("anna"));
    boxes.clear();
    synchronize();
    EXPECT_TRUE(boxes.isEmpty()) << r.name << boxes.join('\n').toStdString();
    EXPECT_EQ(folderItems(), r.items) << r.name;
    // QComboBox's default model is a QStandardItemModel. The enabled flag of each item shows which
    // folders are blocked.
    auto* model = qobject_cast<QStandardItemModel*>(e->ComboBox_IMAPFolder->model());
    QStringList disabled;
    for (int i = 0; i < model->rowCount(); ++i)
      if (!model->item(i)->isEnabled()) disabled << model->item(i)->text();
    EXPECT_EQ(disabled, r.disabled) << r.name;
    EXPECT_EQ(e->ComboBox_IMAPFolder->currentText(), QLatin1String(r.chosen)) << r.name;
    // What is saved is the folder's own name.
    fillComplete();
    e->Edit_ProfileName->setText(QLatin1String(r.name));
    window->Action_ProfileUpdatePostExecute();
    const QString chosen = QLatin1String(r.chosen);
    // The newest profile is read from the last row. Its stored folder is the plain name, even when
    // the chosen text carries the not-found marker.
    EXPECT_EQ(stored(window->profileList()->RowCount() - 1).imap4DestFolder,
              chosen.contains(QLatin1String(" (not found")) ? QLatin1String(r.keep) : chosen) << r.name;
  }
}

// Leaving the editor with changes asks Save, Discard or stay; unchanged, it asks nothing.
TEST_F(Editor, LeavingTheEditorWithChangesAsks) {
  Profile p;
  p.accountName = QStringLiteral("home");
  p.imap4Host = p.pop3Host = QStringLiteral("mail.example");
  p.imap4Login = p.pop3Login = QStringLiteral("anna");
  p.imap4Port = 143;
  p.pop3Port = 110;
  p.imap4DestFolder = QStringLiteral("INBOX");
  // A complete profile, so an unchanged editor has nothing that would need saving.
  ASSERT_TRUE(dm->SaveProfile(p));
  window->RefreshTaskSet();
  window->Action_ProfileEditExecute();
  // Leaving an unchanged editor asks nothing, and page 2 shows the logs.
  window->Action_ShowLogsExecute();  // nothing changed: no question
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_EQ(window->currentPageIndex(), 2);

  // The actions are triggered instead of calling their slots, so the test runs the same path as
  // toolbar and menu clicks. target is the page each leads to.
  const struct { const char* name; std::function<void()> leave; int target; } ways[] = {
      {"toolbar", [&] { window->Action_ShowLogs->trigger(); }, 2},
      {"menu Settings", [&] { window->Action_ProgSettings->trigger(); }, 4},
      {"About", [&] { window->Action_About->trigger(); }, 5},
  };
  for (const auto& w : ways) {
    // Stay: the page and what was typed remain.
    window->Action_ProfileEditExecute();
    e->Edit_ProfileName->setText(QStringLiteral("home, renamed"));
    boxes.clear();
    answers = {ui::kAnswerCancel};
    w.leave();
    ASSERT_EQ(boxes.size(), 1) << w.name;
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Confirmation: The profile has changes that are not saved."))) << w.name;
    EXPECT_EQ(window->currentPageIndex(), 3) << w.name;
    EXPECT_EQ(e->Edit_ProfileName->text(), QStringLiteral("home, renamed")) << w.name;
    // Discard: the page changes, the profile stays as stored.
    answers = {ui::kAnswerNo};
    w.leave();
    EXPECT_EQ(window->currentPageIndex(), w.target) << w.name;
    EXPECT_EQ(stored().accountName, QStringLiteral("home")) << w.name;
    EXPECT_EQ(e->Edit_ProfileName->text(), QStringLiteral("home")) << w.name;
  }
  // Save: stored, then the page changes; a profile that cannot work is not, and stays.
  window->Action_ProfileEditExecute();
  e->Edit_ProfileName->setText(QStringLiteral("home, renamed"));
  e->Edit_POPLogin->clear();
  boxes.clear();
  // One answer is enough: the question takes the Yes, and the validation error that follows needs
  // none. Its box is the second entry.
  answers = {ui::kAnswerYes};
  window->Action_ShowTasks->trigger();
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("Error: \"POP3 Login\" is empty."))) << boxes[1].toStdString();
  EXPECT_EQ(window->currentPageIndex(), 3);
  e->Edit_POPLogin->setText(QStringLiteral("anna"));
  answers = {ui::kAnswerYes};
  // Once the login is filled in, Yes saves and moves on to page 0.
  window->Action_ShowTasks->trigger();
  EXPECT_EQ(window->currentPageIndex(), 0);
  EXPECT_EQ(stored().accountName, QStringLiteral("home, renamed"));
  // Close from the toolbar with Stay keeps the window.
  window->show();
  window->Action_ProfileEditExecute();
  e->Edit_IMAPHost->setText(QStringLiteral("other.example"));
  answers = {ui::kAnswerCancel};
  // Cancel on the close question keeps the window shown and on the editor.
  window->Action_Close->trigger();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->currentPageIndex(), 3);
}

// Test connection logs in to both servers with the values shown, and lets the user trust
// a certificate that does not verify, for POP3 as for IMAP4.
TEST_F(Editor, TestConnectionReportsEachServerAndPinsTrustedCertificates) {
  TestCertificates certs;
  ASSERT_TRUE(certs.ok()) << certs.error().toStdString();
  const auto issued = certs.issue(QStringLiteral("localhost"), {"DNS:localhost"});
  DovecotServer server;
  server.addUser(QStringLiteral("anna"), QStringLiteral("s3cret"));
  server.enableTls(issued.certFile, issued.keyFile);
  ASSERT_TRUE(server.start()) << server.startError().toStdString();
  window->Action_ProfileAddExecute();
  // The new profile's POP3 choice stays SSL/TLS, so the implicit-TLS POP3 port is used, while
  // IMAP4 upgrades with STARTTLS.
  e->Edit_POPServer->setText(QStringLiteral("localhost"));
  e->JvValidateEdit_POPPort->setText(QString::number(server.pop3sPort()));
  e->Edit_POPLogin->setText(QStringLiteral("anna"));
  e->Edit_POPPassword->setText(QStringLiteral("s3cret"));
  e->Edit_IMAPHost->setText(QStringLiteral("localhost"));
  e->ComboBox_IMAPSecurity->setCurrentIndex(1);  // STARTTLS
  e->JvValidateEdit_IMAPPort->setText(QString::number(server.imapPort()));
  e->Edit_IMAPLogin->setText(QStringLiteral("anna"));
  e->Edit_IMAPPassword->setText(QStringLiteral("wrong"));
  // Right after the trigger, the test is either still running or has already shown a box. The
  // lambda then waits up to 30 s for it to finish.
  auto test = [&] {
    boxes.clear();
    window->Action_TestConnection->trigger();
    EXPECT_TRUE(window->connectionTest()->busy() || !boxes.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !window->connectionTest()->busy(); }, 30000));
  };
  const QString question = QStringLiteral("Confirmation: The certificate of localhost is not trusted.");
  // Built from the issuer and the fingerprint. It appears once per server in the summary, each
  // time followed by a closing parenthesis.
  const QString untrusted = QStringLiteral("certificate not trusted (issuer CN=Brivelo Test CA, O=Throw-away, SHA-256 ") + issued.sha256;

  // Refused: both questions answered No; one box says why for each server.
  answers = {ui::kAnswerNo, ui::kAnswerNo};
  test();
  ASSERT_EQ(boxes.size(), 3) << boxes.join('\n').toStdString();
  EXPECT_TRUE(boxes[0].startsWith(question));
  EXPECT_TRUE(boxes[0].contains(QStringLiteral("SHA-256: ") + issued.sha256));
  EXPECT_TRUE(boxes[1].startsWith(question));
  EXPECT_EQ(boxes[2].toStdString(), (QStringLiteral("Test connection: POP3 server localhost: ") + untrusted +
                          QStringLiteral(")\nIMAP4 server localhost: ") + untrusted + QStringLiteral(")")).toStdString());
  EXPECT_EQ(e->pop3CertSha256(), QString());
  EXPECT_EQ(e->imap4CertSha256(), QString());

  // Trusted: both pinned and tried again; POP3 gets in, IMAP4 refuses the password.
  answers = {ui::kAnswerYes, ui::kAnswerYes};
  test();
  ASSERT_EQ(boxes.size(), 3) << boxes.join('\n').toStdString();
  EXPECT_EQ(e->pop3CertSha256(), issued.sha256);
  EXPECT_EQ(e->imap4CertSha256(), issued.sha256);
  EXPECT_TRUE(boxes[2].startsWith(QStringLiteral("Test connection: POP3 server localhost: connected and logged in\n"
                                                 "IMAP4 server localhost: login refused: ")))
      << boxes[2].toStdString();

  // Pinned: no question any more.
  e->Edit_IMAPPassword->setText(QStringLiteral("s3cret"));
  test();
  EXPECT_EQ(boxes, QStringList{QStringLiteral("Test connection: POP3 server localhost: connected and logged in\n"
                                              "IMAP4 server localhost: connected and logged in")});
  // The pins are saved with the profile.
  e->ComboBox_IMAPFolder->addItem(QStringLiteral("INBOX"), QStringLiteral("INBOX"));
  window->Action_ProfileUpdatePostExecute();
  EXPECT_EQ(stored().pop3CertSha256, issued.sha256);
  EXPECT_EQ(stored().imap4CertSha256, issued.sha256);

  // A field that cannot work is named before anything is tried.
  window->Action_ProfileAddExecute();
  boxes.clear();
  window->Action_TestConnection->trigger();
  EXPECT_FALSE(window->connectionTest()->busy());
  EXPECT_EQ(boxes, QStringList{QStringLiteral("Error: \"POP3 Server\" is empty.\r\nThe profile cannot work without it.")});
}
