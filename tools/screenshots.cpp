// Pictures of the real window for the README: a private Dovecot and database, a profile
// made in the editor with its folder list fetched from the server, the profile list and
// the activity page after a run that moved mail and one that failed, a profile's
// history, and the About page. Run under a display (the script uses Xvfb).
#include "DovecotServer.h"
#include "FolderSync.h"
#include "PasswordCipher.h"
#include "ProfileEditor.h"
#include "ProfileList.h"
#include "ProfileRow.h"
#include "RunHistory.h"
#include "TaskSetManager.h"
#include "TempFolder.h"
#include "Translation.h"
#include "U_dm.h"
#include "U_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QTableWidget>

#include <cstdio>

using namespace brivelo;
using namespace brivelo::test;

namespace {

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool save(QWidget& window, const QString& path) {
  pump(300);
  const bool ok = window.grab().save(path);
  std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  TempFolder home;
  qputenv("XDG_CONFIG_HOME", home.path(QStringLiteral("config")).toUtf8());
  qputenv("FIREBIRD_LOCK", home.path(QStringLiteral("fblock")).toUtf8());
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) qunsetenv(name);
  qputenv("LANG", "en_US.UTF-8");
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
  l10n::SetLocaleRoot(QStringLiteral(BRIVELO_BIN_DIR));
  l10n::SelectLanguage(QString());

  DovecotServer server;
  server.addUser(QStringLiteral("anna"), QStringLiteral("s3cret"));
  server.addUser(QStringLiteral("archive"), QStringLiteral("s3cret"));
  for (const char* f : {"Archiv", "Archiv.2026", "Entw\u00fcrfe", "Newsletter"})
    server.createFolder(QStringLiteral("archive"), QString::fromUtf8(f));
  if (!server.start()) return 1;
  for (int i = 0; i < 400; ++i)
    server.deliver(QStringLiteral("anna"), "Subject: message " + QByteArray::number(i) + "\r\n\r\n" +
                                               QByteArray(20000, 'x') + "\r\n");

  TempFolder folder;
  QFile::copy(QStringLiteral(BRIVELO_BIN_DIR "/dbstruct.sql"), folder.file(QStringLiteral("dbstruct.sql")));
  Tfrm_dm dm(folder.path() + QLatin1Char('/'), LoadStoreSecrets(), [](const QString&, const QString&) {});
  if (!dm.DataModuleCreate()) return 1;
  TFrm_Main window(TFrm_Main::Options{0});
  window.setDataModule(&dm);
  window.show();
  window.FormActivate();

  // The editor, filled in as a person would, with the folder list from the server.
  window.Action_ProfileAddExecute();
  ProfileEditor& e = *window.profileEditor();
  e.Edit_ProfileName->setText(QStringLiteral("Home mail"));
  e.Edit_ProfileNameKeyUp();
  e.CheckBox_ProfileActif->setChecked(true);
  e.JvValidateEdit_CheckInterval->setText(QStringLiteral("5"));
  // The local test server speaks plain text only.
  e.ComboBox_IMAPSecurity->setCurrentIndex(0);
  e.ComboBox_POPSecurity->setCurrentIndex(0);
  e.Edit_IMAPHost->setText(QStringLiteral("127.0.0.1"));
  e.JvValidateEdit_IMAPPort->setText(QString::number(server.imapPort()));
  e.Edit_IMAPLogin->setText(QStringLiteral("archive"));
  e.Edit_IMAPPassword->setText(QStringLiteral("s3cret"));
  e.Edit_POPServer->setText(QStringLiteral("127.0.0.1"));
  e.JvValidateEdit_POPPort->setText(QString::number(server.pop3Port()));
  e.Edit_POPLogin->setText(QStringLiteral("anna"));
  e.Edit_POPPassword->setText(QStringLiteral("s3cret"));
  window.Action_GetIMAPFolderListExecute();
  while (window.folderSync()->busy()) QApplication::processEvents(QEventLoop::AllEvents, 10);
  e.ComboBox_IMAPFolder->setCurrentText(QStringLiteral("Archiv"));
  save(window, out + QStringLiteral("/profile-editor.png"));

  // Saved, and checked at once: the task moves the mailbox. A second profile, whose
  // IMAP4 password has changed, fails twice; once it is mended it moves the mail too.
  int recorded = 0;
  window.Action_ProfileUpdatePostExecute();
  QObject::connect(window.taskSet(), &TaskSetManager::runRecorded, [&](qint32) { ++recorded; });
  auto runAndWait = [&](qint32 accountId) {
    const int before = recorded;
    if (accountId < 0) window.taskSet()->RunAllNow();
    else window.taskSet()->RunNow(accountId);
    QElapsedTimer t;
    t.start();
    while (recorded == before && t.elapsed() < 120000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  };
  runAndWait(-1);
  dm.LoadProfiles();
  dm.ZReadOnlyQuery_main.first();
  Profile work = ProfileFromRow(dm.ZReadOnlyQuery_main);
  work.accountId = -1;
  work.accountName = QStringLiteral("Work");
  work.imap4Pwd = EncryptPassword("changed", dm.secrets().passwordPassPhrase);
  dm.SaveProfile(work);
  window.RefreshTaskSet();
  ProfileList& list = *window.profileList();
  const qint32 workId = list.Cell(QStringLiteral("profileid"), list.RowCount() - 1).toInt();
  runAndWait(workId);
  runAndWait(workId);
  window.Action_ShowProfilesExecute();
  window.KStringGrid_Profiles->setCurrentCell(0, 0);
  save(window, out + QStringLiteral("/profile-list.png"));
  window.Action_ShowTasksExecute();
  pump(400);
  save(window, out + QStringLiteral("/activity.png"));

  work.accountId = workId;
  work.imap4Pwd = EncryptPassword("s3cret", dm.secrets().passwordPassPhrase);
  dm.SaveProfile(work);
  window.RefreshTaskSet();
  runAndWait(workId);
  window.Action_ShowProfilesExecute();
  window.KStringGrid_Profiles->setCurrentCell(list.RowCount() - 1, 0);
  window.Action_ProfileHistoryExecute();
  pump(300);
  if (auto* history = window.findChild<RunHistoryDialog*>()) {
    history->resize(900, 260);
    save(*history, out + QStringLiteral("/history.png"));
    history->close();
  }

  window.Action_AboutExecute();
  pump(2500);
  save(window, out + QStringLiteral("/about.png"));

  // The editor and the activity page in German and French, switched as a user does.
  const struct { void (TFrm_Main::*lang)(); const char* suffix; } languages[] = {
      {&TFrm_Main::Action_LangDEExecute, "de"}, {&TFrm_Main::Action_LangFRExecute, "fr"}};
  for (const auto& l : languages) {
    window.Action_ProgSettingsExecute();
    (window.*l.lang)();
    window.showPage(3);
    e.Edit_ProfileNameKeyUp();
    save(window, out + QStringLiteral("/profile-editor-%1.png").arg(QLatin1String(l.suffix)));
    window.Action_ShowTasksExecute();
    pump(1200);  // the panels take the language at their next update
    save(window, out + QStringLiteral("/activity-%1.png").arg(QLatin1String(l.suffix)));
  }

  window.StopAllTasks(true);
  while (window.taskCount() > 0) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return 0;
}
