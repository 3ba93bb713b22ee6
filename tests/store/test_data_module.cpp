/*
 * Runs the data module against a real Firebird file that each test's own DbFixture sets up:
 * creating it from the script, the profile, register and run-log procedures, upgrades from older
 * schemas, start-up failures, durability and file rights, index use and sharing one connection
 * between threads. Each of execSql, selectSql and scalar opens its own transaction on
 * ZConnection_main and commits it before returning, so each call sees everything committed before
 * it. Tests that reopen a file end the first data module in an inner block first, so the second
 * open is a fresh start of the same file. isql checks the result from a separate process.
 */
#include "DbFixture.h"
#include "FbStatement.h"
#include "FbTransaction.h"
#include "PasswordCipher.h"
#include "RunRecords.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include <atomic>
#include <thread>

using namespace brivelo;
using namespace brivelo::test;
using brivelo::fb::FbStatement;
using brivelo::fb::FbTransaction;

namespace {

// The whole script, which may hold several statements, runs in one transaction, and the commit
// comes only after all of it has run.
void execSql(Tfrm_dm& dm, const QByteArray& sql) {
  fb::FbScriptRunner runner;
  runner.setScript(sql);
  FbTransaction t(dm.ZConnection_main);
  runner.execute(t);
  t.commit();
}

// Inputs bind to the statement's question marks in order. The rows come back as a QList of values
// after the commit, so callers use them without an open transaction.
QList<fb::Row> selectSql(Tfrm_dm& dm, const QByteArray& sql, const QVariantList& inputs = {}) {
  FbTransaction t(dm.ZConnection_main);
  FbStatement s(dm.ZConnection_main, sql);
  auto rows = s.select(t, inputs);
  t.commit();
  return rows;
}

qint64 scalar(Tfrm_dm& dm, const QByteArray& sql) {
  const auto rows = selectSql(dm, sql);
  // An empty result gives -999, which no check below expects, so a missing row fails the check and
  // shows up in its output instead of passing as a zero count.
  return rows.isEmpty() ? -999 : rows.first().values.first().toLongLong();
}

Profile sampleProfile(const QString& name) {
  // accountId is never set here, so each SaveProfile of a fresh sample adds a row. Both passwords
  // are encrypted with the same fixed passphrase, so tests can compare the stored bytes with
  // p.imap4Pwd and p.pop3Pwd directly.
  Profile p;
  p.accountName = name;
  p.accountActive = 1;
  p.accountCheckInterval = 5;
  p.imap4Host = QStringLiteral("imap.example.org");
  p.imap4Port = 1143;
  p.imap4Login = QStringLiteral("ilogin");
  p.imap4Pwd = EncryptPassword("ipass", "Tz4pQw8Nb");
  p.imap4DestFolder = QStringLiteral("INBOX.Archiv");
  p.pop3Host = QStringLiteral("pop.example.org");
  p.pop3Port = 1110;
  p.pop3Login = QStringLiteral("plogin");
  p.pop3Pwd = EncryptPassword("ppass", "Tz4pQw8Nb");
  p.pop3Timeout = 30;
  p.pop3LeaveMailOnServer = 0;
  p.pop3GetOnlyNew = 1;
  return p;
}

// Runs isql-fb on the file in a process of its own and returns what it printed.
QString isql(const QString& database, const QByteArray& input) {
  QProcess p;
  p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), database});
  // This message contains neither "12" nor "ISO8859_1", so a tool that never starts fails both
  // checks, and the text is printed.
  if (!p.waitForStarted(10000)) return QStringLiteral("isql-fb did not start");
  p.write(input);
  // Closing stdin tells isql that the input has ended, so it runs both statements and exits
  // instead of waiting for more.
  p.closeWriteChannel();
  p.waitForFinished(60000);
  // stderr is joined to stdout so that an error from isql appears in the failure output next to
  // the checks that read this string.
  return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

}  // namespace

TEST(DataModule, FirstStartCreatesTheDatabaseFromTheScript) {
  DbFixture fx;
  {
    auto dm = fx.openDataModule();
    EXPECT_TRUE(QFile::exists(fx.appPath() + "Brivelo.fdb"));
    EXPECT_TRUE(dm->ZConnection_main.isConnected());
    // A freshly created file is at schema version 4.
    EXPECT_EQ(scalar(*dm, "SELECT MAX(DBVERID) FROM DBVER"), 4);
    EXPECT_TRUE(fx.boxes.texts.isEmpty());
  }
  // Another process reads the file we made: a real database with our objects.
  const QString out = isql(fx.appPath() + "Brivelo.fdb",
                           "SELECT COUNT(*) AS N FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0;\n"
                           "SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE;\n");
  // \b12\b matches only the whole number 12, the count of user procedures (RDB$SYSTEM_FLAG = 0),
  // so an output of 112 or 120 does not pass.
  EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("\\b12\\b")))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("ISO8859_1"))) << out.toStdString();
}

TEST(DataModule, ProceduresKeepTheirContract) {
  DbFixture fx;
  auto dm = fx.openDataModule();
  ASSERT_TRUE(dm->LoadProfiles());
  // On a fresh database LoadProfiles succeeds with no rows, so first() already stands at eof.
  dm->ZReadOnlyQuery_main.first();
  EXPECT_TRUE(dm->ZReadOnlyQuery_main.eof());

  // -1 creates rows with new ids.
  ASSERT_TRUE(dm->SaveProfile(sampleProfile(QStringLiteral("Home"))));
  ASSERT_TRUE(dm->SaveProfile(sampleProfile(QStringLiteral("Office"))));
  ASSERT_TRUE(dm->LoadProfiles());
  ASSERT_EQ(dm->ZReadOnlyQuery_main.rowCount(), 2);
  ASSERT_TRUE(dm->ZReadOnlyQuery_main.locate(QStringLiteral("accountid"), 1) ||
              dm->ZReadOnlyQuery_main.locate(QStringLiteral("ACCOUNTID"), 0));
  dm->ZReadOnlyQuery_main.first();
  const qint32 id = qint32(dm->ZReadOnlyQuery_main.asInt(QStringLiteral("ACCOUNTID")));
  EXPECT_NE(id, -1);

  // Overwrite: every column takes the new value and the temporary mark is cleared.
  execSql(*dm, "UPDATE ACCOUNT SET ACCOUNTTMPDISABLED = 1");
  Profile changed = sampleProfile(QStringLiteral("Renamed"));
  changed.accountId = id;
  changed.imap4Port = 993;
  changed.pop3GetOnlyNew = 0;
  changed.pop3Security = 1;
  changed.imap4Security = 2;
  // 64 hex characters, the length of a SHA-256 digest written in hex.
  changed.pop3CertSha256 = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(dm->SaveProfile(changed));
  ASSERT_TRUE(dm->LoadProfiles());
  ASSERT_TRUE(dm->ZReadOnlyQuery_main.locate(QStringLiteral("ACCOUNTID"), id));
  auto& q = dm->ZReadOnlyQuery_main;
  EXPECT_EQ(q.asBytes(QStringLiteral("accountname")), "Renamed");
  EXPECT_EQ(q.asInt(QStringLiteral("IMAP4PORT")), 993);
  EXPECT_EQ(q.asInt(QStringLiteral("POP3GETONLYNEW")), 0);
  EXPECT_EQ(q.asInt(QStringLiteral("ACCOUNTTMPDISABLED")), 0);
  // Passwords are stored as the encrypted bytes and compared raw, without fromDbText.
  EXPECT_EQ(q.asBytes(QStringLiteral("IMAP4PWD")), changed.imap4Pwd);
  EXPECT_EQ(q.asInt(QStringLiteral("POP3SECURITY")), 1);
  EXPECT_EQ(q.asInt(QStringLiteral("IMAP4SECURITY")), 2);
  EXPECT_EQ(fromDbText(q.asBytes(QStringLiteral("POP3CERTSHA256"))), changed.pop3CertSha256);
  // The IMAP4 digest was never set and reads back as an empty byte string.
  EXPECT_EQ(q.asBytes(QStringLiteral("IMAP4CERTSHA256")), "");
  // Both rows were marked before the save, and only the saved row was cleared, so the other row's
  // mark is the one left.
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM ACCOUNT WHERE ACCOUNTTMPDISABLED = 1"), 1);

  // Saving an id the store does not hold saves nothing.
  Profile ghost = sampleProfile(QStringLiteral("Ghost"));
  // 4242 is not an id in the store: SaveProfile returns false and inserts no new row.
  ghost.accountId = 4242;
  EXPECT_FALSE(dm->SaveProfile(ghost));

  // Delete keeps the row, marked.
  ASSERT_TRUE(dm->DeleteProfile(id));
  // Deleting an unknown id reports false as well.
  EXPECT_FALSE(dm->DeleteProfile(4242));
  ASSERT_TRUE(dm->LoadProfiles());
  // Deleting marks ACCOUNTDELETED and keeps the row, so the count stays at 2.
  EXPECT_EQ(q.rowCount(), 2);
  ASSERT_TRUE(q.locate(QStringLiteral("ACCOUNTID"), id));
  EXPECT_EQ(q.asInt(QStringLiteral("ACCOUNTDELETED")), 1);
  // The rows stay readable after the transaction that read them, until the next load.
  q.first();
  int walked = 0;
  for (; !q.eof(); q.next()) ++walked;
  EXPECT_EQ(walked, 2);
}

TEST(DataModule, TemporaryDisableMarksAreClearedAtEveryStart) {
  DbFixture fx;
  {
    auto dm = fx.openDataModule();
    ASSERT_TRUE(dm->SaveProfile(sampleProfile(QStringLiteral("A"))));
    execSql(*dm, "UPDATE ACCOUNT SET ACCOUNTTMPDISABLED = 1");
  }
  // This second open of the same file runs the start-up step, which leaves no marked row.
  auto dm = fx.openDataModule();
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM ACCOUNT WHERE ACCOUNTTMPDISABLED <> 0"), 0);
}

TEST(DataModule, TextsRoundTripExactly) {
  DbFixture fx;
  auto dm = fx.openDataModule();
  // The names are given as UTF-8 escapes. Read back through fromDbText, they must equal the saved
  // QStrings exactly, with no letter lost or replaced.
  Profile p = sampleProfile(QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xC3\xA9t\xC3\xA9"));
  p.imap4DestFolder = QString::fromUtf8("Entw\xC3\xBC" "rfe/\xD0\x92\xD1\x85\xD0\xBE\xD0\xB4\xD1\x8F\xD1\x89\xD0\xB8\xD0\xB5");
  ASSERT_TRUE(dm->SaveProfile(p));
  ASSERT_TRUE(dm->LoadProfiles());
  dm->ZReadOnlyQuery_main.first();
  EXPECT_EQ(fromDbText(dm->ZReadOnlyQuery_main.asBytes(QStringLiteral("ACCOUNTNAME"))), p.accountName);
  EXPECT_EQ(fromDbText(dm->ZReadOnlyQuery_main.asBytes(QStringLiteral("IMAP4DESTFOLDER"))), p.imap4DestFolder);
}

TEST(DataModule, TooLongTextIsRefusedNotCut) {
  DbFixture fx;
  auto dm = fx.openDataModule();
  // A name as long as the editor takes, in letters of two bytes each, fits...
  Profile fits = sampleProfile(QString(255, QChar(0x0416)));
  fits.pop3Pwd = EncryptPassword(QString(1000, QChar(0x20AC)).toUtf8(), "Tz4pQw8Nb");
  ASSERT_TRUE(dm->SaveProfile(fits));
  ASSERT_TRUE(dm->LoadProfiles());
  dm->ZReadOnlyQuery_main.first();
  EXPECT_EQ(fromDbText(dm->ZReadOnlyQuery_main.asBytes(QStringLiteral("ACCOUNTNAME"))), fits.accountName);
  EXPECT_EQ(dm->ZReadOnlyQuery_main.asBytes(QStringLiteral("POP3PWD")), fits.pop3Pwd);
  // ...and what does not is refused whole.
  Profile p = sampleProfile(QString(1021, QLatin1Char('n')));
  EXPECT_FALSE(dm->SaveProfile(p));
  ASSERT_TRUE(dm->LoadProfiles());
  EXPECT_EQ(dm->ZReadOnlyQuery_main.rowCount(), 1);
}

TEST(DataModule, FailureTable) {
  const QString stop = QStringLiteral("\r\nThe program will be stopped.");
  {
    SCOPED_TRACE("script missing");
    DbFixture fx;
    // Without the script, creation fails with two boxes, the second carrying the stop notice, and
    // the database file is still on disk afterwards.
    QFile::remove(fx.appPath() + "dbstruct.sql");
    auto dm = fx.makeDataModule();
    EXPECT_FALSE(dm->DataModuleCreate());
    EXPECT_EQ(fx.boxes.texts, QStringList({"Error: DB creation failed", "Error: Error creating new database" + stop}));
    EXPECT_TRUE(QFile::exists(fx.appPath() + "Brivelo.fdb"));
  }
  {
    SCOPED_TRACE("failing statement, then the next start");
    DbFixture fx;
    // The fixture's schema followed by a second CREATE TABLE ACCOUNT. GO ends the statement, and
    // the run fails there because the schema already made that table.
    fx.folder.write("dbstruct.sql", schemaScript() + "\nCREATE TABLE ACCOUNT (X INTEGER)\nGO\n");
    {
      auto dm = fx.makeDataModule();
      EXPECT_FALSE(dm->DataModuleCreate());
      EXPECT_EQ(fx.boxes.texts, QStringList({"Error: DB creation failed", "Error: Error creating new database" + stop}));
    }
    EXPECT_TRUE(QFile::exists(fx.appPath() + "Brivelo.fdb"));
    fx.boxes.texts.clear();
    // The next start finds the existing file and does not build it again. Its single message names
    // DELETE_TEMPDISABLE and ends with the stop notice.
    auto dm = fx.makeDataModule();
    EXPECT_FALSE(dm->DataModuleCreate());
    ASSERT_EQ(fx.boxes.texts.size(), 1);
    EXPECT_TRUE(fx.boxes.texts[0].contains("DELETE_TEMPDISABLE")) << fx.boxes.texts[0].toStdString();
    EXPECT_TRUE(fx.boxes.texts[0].endsWith(stop));
  }
  {
    SCOPED_TRACE("not a database");
    DbFixture fx;
    // 28 bytes repeated 200 times give a 5600-byte text file. The first box carries the open
    // error: "Error: " is 7 characters, so a length over 12 means some text follows it. The second
    // box is the fixed opening message.
    fx.folder.write("Brivelo.fdb", QByteArray("this is not a database file\n").repeated(200));
    auto dm = fx.makeDataModule();
    EXPECT_FALSE(dm->DataModuleCreate());
    ASSERT_EQ(fx.boxes.texts.size(), 2);
    EXPECT_TRUE(fx.boxes.texts[0].startsWith("Error: ")) << fx.boxes.texts[0].toStdString();
    EXPECT_GT(fx.boxes.texts[0].size(), 12);
    EXPECT_EQ(fx.boxes.texts[1], "Error: Error opening database" + stop);
  }
}

TEST(DataModule, UpdateDbBringsAnOlderSchemaUpToDate) {
  DbFixture fx;
  {
    auto dm = fx.openDataModule();
    ASSERT_TRUE(dm->SaveProfile(sampleProfile(QStringLiteral("Kept"))));
    execSql(*dm, "INSERT INTO UIDLREGISTER (ACCOUNTID, UIDLDATA) VALUES (1, 'uidl-one')");
    // Turn it into a version 1 database: no hash index on the register.
    execSql(*dm, "DROP INDEX IX_UIDLREGISTER_HASH");
    execSql(*dm, "UPDATE DBVER SET DBVERID = 1");
  }
  auto dm = fx.openDataModule();  // runs UPDATE_DB
  EXPECT_EQ(scalar(*dm, "SELECT MAX(DBVERID) FROM DBVER"), 4);
  // The upgrade leaves exactly one version row; it does not add a row for each step.
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM DBVER"), 1);
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_UIDLREGISTER_HASH'"), 1);
  // The register entry and the profile written before the upgrade are both still there.
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM UIDLREGISTER WHERE UIDLDATA = 'uidl-one'"), 1);
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM ACCOUNT"), 1);
  // On a current database it changes nothing.
  EXPECT_EQ(scalar(*dm, "SELECT RESULT FROM UPDATE_DB"), 0);
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM DBVER"), 1);
  EXPECT_EQ(scalar(*dm, "SELECT MAX(DBVERID) FROM DBVER"), 4);
}

// A file written by an earlier version (its own script, its own procedures) keeps every
// profile and register entry, and gains what came later: the security settings, the
// delete mark and the size it records.
TEST(DataModule, UpgradeFromEarlierVersionsKeepsProfilesAndRegister) {
  // Four runs: schema versions 2 and 3, each once as a plain upgrade and once with an upgrade
  // stopped partway and then run again.
  for (const int oldVersion : {2, 3})
  for (const bool cutOff : {false, true}) {
    SCOPED_TRACE(cutOff ? "an upgrade cut off before its last step, done again" : "upgrade");
    SCOPED_TRACE(oldVersion);
    DbFixture fx;
    // The old schema script is read from the source tree and becomes the fixture's script, so the
    // first open builds a file of that version.
    QFile oldScript(QStringLiteral(BRIVELO_SOURCE_DIR "/tests/store/dbstruct_v%1.sql").arg(oldVersion));
    ASSERT_TRUE(oldScript.open(QIODevice::ReadOnly));
    fx.folder.write("dbstruct.sql", oldScript.readAll());
    Profile kept = sampleProfile(QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e"));
    {
      auto dm = fx.openDataModule();
      ASSERT_EQ(scalar(*dm, "SELECT MAX(DBVERID) FROM DBVER"), oldVersion);
      // Saved as that version's program saved them: its procedure, its columns.
      for (const Profile& p : {kept, sampleProfile(QStringLiteral("Second"))}) {
        // The old UPDATE_ACCOUNT is called directly with -1 as the id and that version's parameter
        // list, so the rows are written as the old procedure writes them, not through SaveProfile.
        const auto rows = selectSql(*dm, "SELECT RESULT FROM UPDATE_ACCOUNT(-1, ?, 1, 5, 0, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 1)",
                                    {toDbText(p.accountName), toDbText(p.imap4Host), p.imap4Port, toDbText(p.imap4Login),
                                     p.imap4Pwd, toDbText(p.imap4DestFolder), toDbText(p.pop3Host), p.pop3Port,
                                     toDbText(p.pop3Login), p.pop3Pwd, p.pop3Timeout});
        ASSERT_EQ(rows.size(), 1);
      }
      // 500 register entries, old-0 to old-499, for account 1.
      execSql(*dm,
              "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 500) DO BEGIN "
              "INSERT INTO UIDLREGISTER (ACCOUNTID, UIDLDATA) VALUES (1, 'old-' || :I); I = I + 1; END END");
      // Profile 2 gets a temporary mark, which every later start must clear.
      execSql(*dm, "UPDATE ACCOUNT SET ACCOUNTTMPDISABLED = 1 WHERE ACCOUNTID = 2");
    }
    // The current script replaces the old one, so the next full open upgrades the file.
    fx.folder.write("dbstruct.sql", schemaScript());
    if (cutOff) {  // the tables changed, the procedures and the version row still old
      // makeDataModule with OpenDatabase opens the file without the start-up sequence. Only the
      // statements that create UPDATE_DB are taken from the current script and run.
      auto dm = fx.makeDataModule();
      ASSERT_TRUE(dm->OpenDatabase());
      for (const QByteArray& statement : fb::splitSqlScript(schemaScript()))
        if (statement.contains("PROCEDURE UPDATE_DB")) execSql(*dm, statement);
      EXPECT_EQ(scalar(*dm, "SELECT RESULT FROM UPDATE_DB"), 0);
      // UPDATE_DB returned 0, but the version row still holds the old number, so the next start
      // must carry out the upgrade again.
      EXPECT_EQ(scalar(*dm, "SELECT MAX(DBVERID) FROM DBVER"), oldVersion);
    }
    for (int start = 0; start < 2; ++start) {  // the second start finds it current
      SCOPED_TRACE(start);
      auto dm = fx.openDataModule();
      EXPECT_TRUE(fx.boxes.texts.isEmpty()) << fx.boxes.texts.join('\n').toStdString();
      EXPECT_EQ(scalar(*dm, "SELECT MAX(DBVERID) FROM DBVER"), 4);
      EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM DBVER"), 1);
      // All 500 old entries now have DELETEPENDING = 0, the column added by the upgrade.
      EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM UIDLREGISTER WHERE ACCOUNTID = 1 AND DELETEPENDING = 0"), 500);
      EXPECT_EQ(scalar(*dm, "SELECT RESULT FROM CHECK_UIDLDATA(1, 'old-499')"), 0);
      // 'old-500' was never inserted because the loop stopped at I = 499, so it reads as unknown
      // (1).
      EXPECT_EQ(scalar(*dm, "SELECT RESULT FROM CHECK_UIDLDATA(1, 'old-500')"), 1);
      ASSERT_TRUE(dm->LoadProfiles());
      auto& q = dm->ZReadOnlyQuery_main;
      ASSERT_EQ(q.rowCount(), 2);
      ASSERT_TRUE(q.locate(QStringLiteral("ACCOUNTID"), 1));
      EXPECT_EQ(fromDbText(q.asBytes(QStringLiteral("ACCOUNTNAME"))), kept.accountName);
      EXPECT_EQ(q.asBytes(QStringLiteral("POP3PWD")), kept.pop3Pwd);
      EXPECT_EQ(q.asInt(QStringLiteral("POP3PORT")), kept.pop3Port);
      // Settings added later read as 0 or empty on profiles that were saved before them.
      EXPECT_EQ(q.asInt(QStringLiteral("POP3SECURITY")), 0);
      EXPECT_EQ(q.asInt(QStringLiteral("IMAP4SECURITY")), 0);
      EXPECT_EQ(q.asBytes(QStringLiteral("IMAP4CERTSHA256")), "");
      EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM ACCOUNT WHERE ACCOUNTTMPDISABLED <> 0"), 0);
    }
    // The upgraded procedures take the new columns and the longer texts.
    auto dm = fx.openDataModule();
    // 255 two-byte letters plus a security mode and a digest, saved over profile 2 through the
    // upgraded procedures.
    Profile wide = sampleProfile(QString(255, QChar(0x0416)));
    wide.accountId = 2;
    wide.pop3Security = 2;
    wide.pop3CertSha256 = QString(64, QLatin1Char('a'));
    ASSERT_TRUE(dm->SaveProfile(wide));
    EXPECT_EQ(scalar(*dm, "SELECT POP3SECURITY FROM ACCOUNT WHERE ACCOUNTID = 2"), 2);
    // An existing entry registered again with a mark and a size returns 0. It then reads as marked
    // (2) with size 4096.
    EXPECT_EQ(scalar(*dm, "SELECT RESULT FROM INSERT_UIDLDATA(1, 'old-1', 1, 4096)"), 0);
    EXPECT_EQ(scalar(*dm, "SELECT RESULT FROM CHECK_UIDLDATA(1, 'old-1')"), 2);
    EXPECT_EQ(scalar(*dm, "SELECT MESSAGESIZE FROM CHECK_UIDLDATA(1, 'old-1')"), 4096);
    // and the record of runs, from its first row on.
    RunRecord run;
    run.accountId = 1;
    run.moved = 3;
    WriteRunRecord(dm->ZConnection_main, run);
    // This is the first run record on the upgraded file, and it reads back.
    EXPECT_EQ(LoadRunRecords(dm->ZConnection_main, 1, 10).value(0).moved, 3);
  }
}


// DELETEPENDING marks a message copied by a run that meant to delete it; a mark once set
// is never taken back by a later registration without it.
TEST(DataModule, RegisterRemembersCopiesMeantForDeletion) {
  DbFixture fx;
  auto dm = fx.openDataModule();
  const struct {
    const char* call;
    const char* uidl;
    qint64 expected;
  } steps[] = {
      {"INSERT_UIDLDATA(5, 'kept')", "kept", 0},          {"INSERT_UIDLDATA(5, 'moved', 1)", "moved", 2},
      {"INSERT_UIDLDATA(5, 'moved', 0)", "moved", 2},     {"INSERT_UIDLDATA(5, 'kept', 1)", "kept", 2},
      {"INSERT_UIDLDATA(6, 'moved', 0)", "moved", 2},     {"INSERT_UIDLDATA(5, 'later', 0)", "later", 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.call);
    EXPECT_EQ(scalar(*dm, QByteArray("SELECT RESULT FROM ") + step.call), 0);
    EXPECT_EQ(scalar(*dm, QByteArray("SELECT RESULT FROM CHECK_UIDLDATA(5, '") + step.uidl + "')"), step.expected);
  }
  EXPECT_EQ(scalar(*dm, "SELECT RESULT FROM CHECK_UIDLDATA(6, 'moved')"), 0);
  EXPECT_EQ(scalar(*dm, "SELECT RESULT FROM CHECK_UIDLDATA(5, 'never')"), 1);
  // Four entries: kept, moved for account 5, moved for account 6, and later. Registering an entry
  // a second time adds no row.
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM UIDLREGISTER"), 4);
  // A mark records the size; CLEAR_DELETEPENDING ends it and keeps the entry.
  EXPECT_EQ(scalar(*dm, "SELECT RESULT FROM INSERT_UIDLDATA(5, 'sized', 1, 1234)"), 0);
  EXPECT_EQ(scalar(*dm, "SELECT MESSAGESIZE FROM CHECK_UIDLDATA(5, 'sized')"), 1234);
  EXPECT_EQ(scalar(*dm, "SELECT RESULT FROM CLEAR_DELETEPENDING(5, 'sized')"), 0);
  // After CLEAR_DELETEPENDING the entry reads 0 (known, no mark), and it stays counted: 5 entries.
  EXPECT_EQ(scalar(*dm, "SELECT RESULT FROM CHECK_UIDLDATA(5, 'sized')"), 0);
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM UIDLREGISTER"), 5);
}

// Marks name messages of the mailbox they were made in: a profile pointed at another
// POP3 host, port or login loses them (its entries stay); any other change keeps them.
TEST(DataModule, SavingAnotherPop3MailboxClearsTheProfilesMarks) {
  const struct { const char* name; std::function<void(Profile&)> change; qint64 marksLeft; } rows[] = {
      {"interval changed", [](Profile& p) { p.accountCheckInterval += 1; }, 1},
      {"IMAP4 host changed", [](Profile& p) { p.imap4Host += QStringLiteral(".other"); }, 1},
      {"POP3 host changed", [](Profile& p) { p.pop3Host += QStringLiteral(".other"); }, 0},
      {"POP3 port changed", [](Profile& p) { p.pop3Port += 1; }, 0},
      {"POP3 login changed", [](Profile& p) { p.pop3Login += QStringLiteral("-b"); }, 0},
  };
  for (const auto& r : rows) {
    DbFixture fx;
    auto dm = fx.openDataModule();
    Profile p = sampleProfile(QStringLiteral("Moving"));
    ASSERT_TRUE(dm->SaveProfile(p));
    // The sample has no id, so the highest ACCOUNTID is taken as the one just saved.
    p.accountId = qint32(scalar(*dm, "SELECT MAX(ACCOUNTID) FROM ACCOUNT"));
    const QByteArray id = QByteArray::number(p.accountId);
    // For this profile: 'a' with a mark and 'b' without. 'c' gets a mark under id + 1 (the sum is
    // worked out in SQL), standing for another profile.
    scalar(*dm, "SELECT RESULT FROM INSERT_UIDLDATA(" + id + ", 'a', 1, 10)");
    scalar(*dm, "SELECT RESULT FROM INSERT_UIDLDATA(" + id + ", 'b', 0)");
    scalar(*dm, "SELECT RESULT FROM INSERT_UIDLDATA(" + id + " + 1, 'c', 1, 10)");  // another profile's
    r.change(p);
    ASSERT_TRUE(dm->SaveProfile(p)) << r.name;
    EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM UIDLREGISTER WHERE ACCOUNTID = " + id + " AND DELETEPENDING = 1"),
              r.marksLeft) << r.name;
    // Whatever is changed, both of this profile's entries remain, and the other profile's mark
    // stays.
    EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM UIDLREGISTER WHERE ACCOUNTID = " + id), 2) << r.name;
    EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM UIDLREGISTER WHERE DELETEPENDING = 1 AND UIDLDATA = 'c'"), 1) << r.name;
  }
}

// Every commit reaches the disk before it returns (forced writes), also in a file that an
// earlier version left with them off; and the file, which holds the stored passwords,
// is readable by its owner alone.
TEST(DataModule, DatabaseFileIsDurableAndPrivate) {
  DbFixture fx;
  const QString file = fx.appPath() + "Brivelo.fdb";
  const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  const auto otherRights = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                           QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  {
    auto dm = fx.openDataModule();
    // MON$FORCED_WRITES = 1 means forced writes are on for the freshly created file.
    EXPECT_EQ(scalar(*dm, "SELECT MON$FORCED_WRITES FROM MON$DATABASE"), 1);
    EXPECT_EQ(QFile::permissions(file) & otherRights, QFileDevice::Permissions());
    EXPECT_TRUE((QFile::permissions(file) & ownerOnly) == ownerOnly);
  }
  QProcess gfix;
  // gfix turns forced writes off and group rights are added, imitating a file left in that state.
  // Reopening must turn forced writes back on and remove the group rights.
  gfix.start(QStringLiteral("gfix"), {QStringLiteral("-write"), QStringLiteral("async"), QStringLiteral("-user"),
                                      QStringLiteral("SYSDBA"), file});
  ASSERT_TRUE(gfix.waitForFinished(60000));
  ASSERT_EQ(gfix.exitCode(), 0) << gfix.readAllStandardError().toStdString();
  QFile::setPermissions(file, ownerOnly | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
  auto dm = fx.openDataModule();
  EXPECT_EQ(scalar(*dm, "SELECT MON$FORCED_WRITES FROM MON$DATABASE"), 1);
  EXPECT_EQ(QFile::permissions(file) & otherRights, QFileDevice::Permissions());
}

// A lookup in a register of 100,000 identifiers reads through the index, not the table.
TEST(DataModule, RegisterLookupUsesTheIndex) {
  DbFixture fx;
  auto dm = fx.openDataModule();
  // 100,000 register entries for account 7, each with a different identifier.
  execSql(*dm,
          "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 100000) DO BEGIN "
          "INSERT INTO UIDLREGISTER (ACCOUNTID, UIDLDATA) VALUES (7, '<' || :I || '.message@example.org>'); "
          "I = I + 1; END END");
  // Sequential and indexed record reads counted for this connection only, read before and after
  // the two lookups.
  const QByteArray stats =
      "SELECT R.MON$RECORD_SEQ_READS, R.MON$RECORD_IDX_READS FROM MON$ATTACHMENTS A "
      "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = A.MON$STAT_ID WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION";
  // The identifier is passed as a parameter, the way the program calls the procedure.
  auto check = [&](const QByteArray& uidl) {
    FbTransaction t(dm->ZConnection_main);
    FbStatement s(dm->ZConnection_main, "SELECT RESULT FROM CHECK_UIDLDATA(?, ?)");
    const auto rows = s.select(t, {7, uidl});
    t.commit();
    return rows.first().values.first().toLongLong();
  };
  const auto before = selectSql(*dm, stats).first().values;
  EXPECT_EQ(check("<99999.message@example.org>"), 0);
  EXPECT_EQ(check("<100000.message@example.org>"), 1);
  const auto after = selectSql(*dm, stats).first().values;
  // Monitoring reads count too; a table scan would add 100,000 sequential reads.
  EXPECT_LT(after[0].toLongLong() - before[0].toLongLong(), 1000);
  // Two lookups through the index stay far below 50 indexed reads.
  EXPECT_LT(after[1].toLongLong() - before[1].toLongLong(), 50);
}

// Register work from several threads on the one connection, while the main thread saves
// and loads profiles: no bracket may interleave with another.
TEST(DataModule, ThreadsShareTheConnectionWithoutInterleaving) {
  DbFixture fx;
  auto dm = fx.openDataModule();
  // 4 threads × 150 entries = 600 register rows. Each thread uses its own number as the account
  // and "thread-index" as the identifier, so no entry repeats and every result should be 0.
  constexpr int kThreads = 4, kPerThread = 150;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own stored-procedure objects, but all of them run on the one shared
      // connection.
      fb::FbStoredProc insert(dm->ZConnection_main), check(dm->ZConnection_main);
      for (auto* p : {&insert, &check}) {
        p->setProcedureName(p == &insert ? "INSERT_UIDLDATA" : "CHECK_UIDLDATA");
        p->addParam("RESULT", fb::FbStoredProc::ParamType::Integer, fb::FbStoredProc::ParamDirection::Output);
        p->addParam("ACCOUNTID", fb::FbStoredProc::ParamType::Integer, fb::FbStoredProc::ParamDirection::Input);
        p->addParam("UIDLDATA", fb::FbStoredProc::ParamType::String, fb::FbStoredProc::ParamDirection::Input);
      }
      for (int i = 0; i < kPerThread; ++i) {
        try {
          const QByteArray uidl = QByteArray::number(t) + "-" + QByteArray::number(i);
          for (auto* p : {&insert, &check}) {
            // Each call runs in a transaction of its own, opened and committed around that call.
            FbTransaction tr(dm->ZConnection_main);
            p->setInt("ACCOUNTID", t);
            p->setString("UIDLDATA", uidl);
            p->open(tr);
            // A non-zero RESULT or a DbError from any call counts as a failure, so interleaved
            // calls would show up in the final count.
            if (p->fieldInt("RESULT") != 0) ++failures;
            p->close();
            tr.commit();
          }
        } catch (const fb::DbError&) {
          ++failures;
        }
      }
    });
  }
  // Meanwhile the main thread saves and reloads 40 profiles on the same connection.
  for (int i = 0; i < 40; ++i) {
    if (!dm->SaveProfile(sampleProfile(QStringLiteral("P%1").arg(i)))) ++failures;
    if (!dm->LoadProfiles()) ++failures;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM UIDLREGISTER"), kThreads * kPerThread);
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM ACCOUNT"), 40);
}

// The record of every run: read back newest first and whole, pruned to the newest 1000
// and the last 90 days, and gone with its profile.
TEST(DataModule, RunRecordsAreReadNewestFirstPrunedAndGoWithTheirProfile) {
  DbFixture fx;
  auto dm = fx.openDataModule();
  auto& connection = dm->ZConnection_main;
  RunRecord failed;
  failed.accountId = 7;
  failed.startedMs = 1700000000000;
  failed.endedMs = 1700000004000;
  failed.onServer = 3;
  failed.moved = 2;
  failed.skipped = 1;
  failed.deleted = 2;
  failed.bytesMoved = 4096;
  failed.errorCode = 13;
  failed.detail = QString::fromUtf8("POP3 Error : Message retrieval: -ERR Gr\xC3\xBC\xC3\x9F" "e");
  RunRecord clean;
  clean.accountId = 7;
  clean.startedMs = 1700000060000;
  clean.endedMs = 1700000061000;
  clean.moved = 5;
  WriteRunRecord(connection, failed);
  WriteRunRecord(connection, clean);
  // The records come back newest first: got[0] is the clean run, which started later.
  const QList<RunRecord> got = LoadRunRecords(connection, 7, 10);
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(got[0].moved, 5);
  // onServer was never set on the clean run, and it reads back as an empty optional, not as 0.
  EXPECT_FALSE(got[0].onServer.has_value());
  EXPECT_TRUE(got[0].detail.isEmpty());
  EXPECT_EQ(got[1].onServer.value_or(-1), 3);
  EXPECT_EQ(got[1].startedMs, failed.startedMs);
  EXPECT_EQ(got[1].endedMs, failed.endedMs);
  EXPECT_EQ((std::tuple{got[1].moved, got[1].skipped, got[1].deleted, got[1].bytesMoved, got[1].errorCode}),
            (std::tuple{2, 1, 2, qint64(4096), 13}));
  EXPECT_EQ(got[1].detail, failed.detail);
  EXPECT_EQ(LoadRunRecords(connection, 7, 1).size(), 1);
  // Since 1700000050000 only the clean run counts (5 moved). Since 0 both count, 2 + 5 = 7.
  // Account 8 has no runs, so it gives 0.
  EXPECT_EQ(MovedSince(connection, 7, 1700000050000), 5);
  EXPECT_EQ(MovedSince(connection, 7, 0), 7);
  EXPECT_EQ(MovedSince(connection, 8, 0), 0);

  // 1200 runs of 100 days ago for profile 9, 1200 of yesterday for profile 10.
  const qint64 now = 1800000000000;
  // Account 9 gets 1200 runs from 100 days before now, and account 10 gets 1200 runs from one day
  // before.
  for (const auto& [account, age] : {std::pair{9, qint64(100) * 86400000}, std::pair{10, qint64(86400000)}})
    execSql(*dm, "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1200) DO BEGIN "
                 "INSERT INTO RUNLOG (RUNID, ACCOUNTID, STARTEDMS, ENDEDMS) VALUES (NEXT VALUE FOR GEN_RUNID, " +
                     QByteArray::number(account) + ", " + QByteArray::number(now - age) + ", " +
                     QByteArray::number(now - age) + "); I = I + 1; END END");
  for (const int account : {9, 10})
    EXPECT_EQ(scalar(*dm, "SELECT RESULT FROM PRUNE_RUNLOG(" + QByteArray::number(account) + ", " +
                              QByteArray::number(now) + ")"),
              0);
  // The counts show the rule: account 9's old runs are cut down to the newest 1000. Account 10
  // keeps all 1200, because runs within 90 days stay even beyond the newest 1000.
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM RUNLOG WHERE ACCOUNTID = 9"), 1000);
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM RUNLOG WHERE ACCOUNTID = 10"), 1200);  // all within 90 days
  // A limit larger than the stored count returns every row that is left.
  EXPECT_EQ(LoadRunRecords(connection, 9, 5000).size(), 1000);

  // A profile removed for good takes its records with it, and only its own.
  Profile p = sampleProfile(QStringLiteral("Gone"));
  ASSERT_TRUE(dm->SaveProfile(p));
  const qint64 id = scalar(*dm, "SELECT MAX(ACCOUNTID) FROM ACCOUNT");
  RunRecord mine = clean;
  mine.accountId = qint32(id);
  WriteRunRecord(connection, mine);
  // A plain DELETE removes the row itself, unlike DeleteProfile, which only marks it. Its run
  // records go with it, and account 7 still has its 2.
  execSql(*dm, "DELETE FROM ACCOUNT WHERE ACCOUNTID = " + QByteArray::number(id));
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM RUNLOG WHERE ACCOUNTID = " + QByteArray::number(id)), 0);
  EXPECT_EQ(scalar(*dm, "SELECT COUNT(*) FROM RUNLOG WHERE ACCOUNTID = 7"), 2);
}

// "o" worked, "x" failed, "c" cancelled, oldest first: where the profile stands, and the
// last run its row shows.
TEST(DataModule, FailureStreakAndSummaryPassOverCancelledRuns) {
  DbFixture fx;
  auto dm = fx.openDataModule();
  auto& connection = dm->ZConnection_main;
  const struct {
    const char* runs;
    bool worked;
    int failures;
    int lastCode;  // of the summary's last run; -2 for none
  } cases[] = {
      {"", false, 0, -2},   {"ccc", false, 0, -2}, {"xxc", false, 2, 13}, {"oxcx", true, 2, 13},
      {"xxoc", true, 0, 0}, {"oxxxxo", true, 0, 0},
  };
  qint32 account = 100;
  for (const auto& c : cases) {
    ++account;
    // Each run starts one minute after the one before it, so the order by start time is the order
    // of the letters.
    qint64 at = 1700000000000;
    for (const char* r = c.runs; *r; ++r) {
      RunRecord run;
      run.accountId = account;
      run.startedMs = run.endedMs = at += 60000;
      run.moved = 1;
      run.errorCode = *r == 'o' ? 0 : *r == 'c' ? kRunCancelled : 13;
      WriteRunRecord(connection, run);
    }
    const FailureStreak streak = LoadFailureStreak(connection, account);
    EXPECT_EQ(streak.worked, c.worked) << c.runs;
    EXPECT_EQ(streak.failures, c.failures) << c.runs;
    const RunSummary summary = LoadRunSummary(connection, account);
    EXPECT_EQ(summary.last ? summary.last->errorCode : -2, c.lastCode) << c.runs;
  }
}
