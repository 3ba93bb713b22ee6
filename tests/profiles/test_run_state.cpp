// How each profile fares, at a glance: the list's last check, moved today and state after
// every run, and a word only when a profile that worked starts failing or works again.
#include "DbFixture.h"
#include "DovecotServer.h"
#include "ErrorCodes.h"
#include "PasswordCipher.h"
#include "ProfileList.h"
#include "RunNotices.h"
#include "RunRecords.h"
#include "TaskSetManager.h"
#include "TestWait.h"
#include "U_mailmovethread.h"

#include <QDate>
#include <QRegularExpression>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace brivelo;
using namespace brivelo::test;

namespace {

// A run of account 7 with only an error code and a detail set; the times and counters keep their
// defaults.
RunRecord run(int errorCode, const QString& detail = {}) {
  RunRecord r;
  r.accountId = 7;
  r.errorCode = errorCode;
  r.detail = detail;
  return r;
}

// "o" a run that worked, "x" one that failed, "c" one cancelled; the notices they give, as
// "F"ailing or "R"ecovered.
struct WatchCase {
  const char* name;
  // Replayed into a FailureStreak and given to Learn before any run is observed, as after a
  // restart.
  const char* history;  // earlier runs, oldest first, as the record tells them after a restart
  const char* runs;
  const char* notices;
};

// 'o' maps to 0, 'c' to kRunCancelled, and any other letter ('x') to a POP3 authentication error.
int codeOf(char c) { return c == 'o' ? 0 : c == 'c' ? kRunCancelled : int(err::Pop3Authentication); }

// Rebuilds the streak from the history: 'o' restarts it as {true, 0}, 'x' adds a failure, and 'c'
// changes nothing, so "oxx" gives {true, 2}. Each observed run that returns true then adds F or R.
QString watch(const WatchCase& c) {
  FailureWatch w;
  // With an empty history, Learn is never called and the watch starts knowing nothing of account
  // 7.
  if (*c.history) {
    FailureStreak streak;
    for (const char* h = c.history; *h; ++h) {
      if (*h == 'o') streak = FailureStreak{true, 0};
      else if (*h == 'x') ++streak.failures;
    }
    w.Learn(7, streak);
  }
  QString notices;
  for (const char* r = c.runs; *r; ++r) {
    RunNotice n;
    if (w.Observe(run(codeOf(*r), QStringLiteral("refused")), QStringLiteral("Home"), &n))
      notices += n.kind == RunNotice::Kind::Failing ? 'F' : 'R';
  }
  return notices;
}

}  // namespace

TEST(FailureWatch, AWordOnlyWhenAWorkingProfileFailsTwiceAndWhenItRecovers) {
  // F comes at the second failure in a row after a run that worked, and R at the next success
  // after an F. In "oxcxcco" the cancelled runs are skipped, so x, x gives F and the final o gives
  // R.
  const WatchCase cases[] = {
      {"fails twice after working, then recovers", "", "oxxxxo", "FR"},
      {"one failure is a bad minute", "", "oxoxo", ""},
      {"never worked: nothing to tell", "", "xxxo", ""},
      {"fails again after recovering", "", "oxxoxx", "FRF"},
      {"learned: already told before a restart", "oxx", "xo", "R"},
      {"learned: one failure so far", "ox", "x", "F"},
      {"learned: never worked", "xxx", "xo", ""},
      {"cancelled runs neither break nor make a streak", "", "oxcxcco", "FR"},
      {"cancelled before a restart", "oxxc", "co", "R"},
  };
  for (const WatchCase& c : cases) EXPECT_EQ(watch(c), QString::fromLatin1(c.notices)) << c.name;

  FailureWatch w;
  RunNotice n;
  // A success followed by two IMAP failures; only the second failure returns a notice, built from
  // the profile name and the latest detail.
  w.Observe(run(0), QStringLiteral("Home"), &n);
  w.Observe(run(err::Imap4Authentication, QStringLiteral("IMAP 4 Error : Authentication: NO wrong")), "Home", &n);
  ASSERT_TRUE(w.Observe(run(err::Imap4Authentication, QStringLiteral("IMAP 4 Error : Authentication: NO wrong")),
                        QStringLiteral("Home"), &n));
  EXPECT_EQ(n.title, QStringLiteral("Home: mail is not being moved"));
  EXPECT_EQ(n.body, QStringLiteral("Two checks in a row failed: IMAP 4 Error : Authentication: NO wrong"));
}

namespace {

class RunState : public ::testing::Test {
 protected:
  void SetUp() override {
    useCatalogues(QStringLiteral("EN_en"));
    // One user for POP, where mail waits, and one for IMAP, where it is moved to.
    server.addUser(QStringLiteral("pop"), QStringLiteral("pop-pass"));
    server.addUser(QStringLiteral("imap"), QStringLiteral("imap-pass"));
    ASSERT_TRUE(server.start()) << server.startError().toStdString();
    dm = db.openDataModule();
    TaskSetHost host;
    // Notices are collected for the checks, log lines are dropped, and each runRecorded signal
    // bumps `shown`, which runNow waits on.
    host.Notify = [this](const RunNotice& n) { notices << n; };
    host.AddLogLine = [](const QString&, const QString&) {};
    tasks = std::make_unique<TaskSetManager>(dm.get(), &list, std::move(host));
    QObject::connect(tasks.get(), &TaskSetManager::runRecorded, [this](qint32) { ++shown; });
  }
  void TearDown() override {
    // If SetUp failed before the manager was made, there is nothing to stop.
    if (!tasks) return;
    // All tasks are stopped, and the manager is destroyed only after its count reaches 0 (waiting
    // up to 20 s).
    tasks->StopAllTasks(true);
    EXPECT_TRUE(waitUntil([&] { return tasks->count() == 0; }, 20000));
    tasks.reset();
  }

  // Saves the profile under `id` (-1 on the first call), reloads it, and takes the ACCOUNTID from
  // the query; the loop keeps the last row, which is this profile when it is the only one.
  // RefreshTaskSet makes the manager use the new password.
  void saveProfile(const QString& imapPassword) {
    Profile p;
    p.accountId = id;
    p.accountName = QStringLiteral("Home");
    p.accountActive = 1;
    p.accountCheckInterval = 60;  // runs only when asked
    p.pop3Host = p.imap4Host = QStringLiteral("127.0.0.1");
    p.pop3Port = server.pop3Port();
    p.imap4Port = server.imapPort();
    p.pop3Login = QStringLiteral("pop");
    p.imap4Login = QStringLiteral("imap");
    p.pop3Pwd = EncryptPassword("pop-pass", dm->secrets().passwordPassPhrase);
    p.imap4Pwd = EncryptPassword(imapPassword.toUtf8(), dm->secrets().passwordPassPhrase);
    p.imap4DestFolder = QStringLiteral("INBOX");
    // Moved mail is removed from POP, so a later successful run moves only newly delivered mail.
    p.pop3LeaveMailOnServer = 0;
    ASSERT_TRUE(dm->SaveProfile(p));
    ASSERT_TRUE(dm->LoadProfiles());
    auto& q = dm->ZReadOnlyQuery_main;
    for (q.first(); !q.eof(); q.next()) id = qint32(q.asInt(QStringLiteral("ACCOUNTID")));
    tasks->RefreshTaskSet();
  }
  // Starts a run now and waits until it is recorded and shown.
  RunRecord runNow() {
    // Waits up to 30 s for `shown` to grow past its value before RunNow, then loads the newest
    // record; with no record, value(0) gives a default one.
    const int before = shown;
    EXPECT_TRUE(tasks->RunNow(id));
    EXPECT_TRUE(waitUntil([&] { return shown > before; }, 30000));
    return LoadRunRecords(dm->ZConnection_main, id, 1).value(0);
  }
  // Reads row 0, the only profile.
  QString cell(const char* column) { return list.Cell(QLatin1String(column), 0); }
  // "Today" is the day the test began; a test that runs over midnight says nothing of it.
  bool sameDay() const { return QDate::currentDate() == day; }

  DovecotServer server;
  DbFixture db;
  std::unique_ptr<Tfrm_dm> dm;
  QTableWidget grid;
  ProfileList list{&grid};
  std::unique_ptr<TaskSetManager> tasks;
  QList<RunNotice> notices;
  qint32 id = -1;
  int shown = 0;
  // Taken when the fixture is built, so it marks the day the test began.
  const QDate day = QDate::currentDate();
};

}  // namespace

TEST_F(RunState, TheListShowsEveryRunAndAFailingProfileIsToldOnceEachWay) {
  saveProfile(QStringLiteral("imap-pass"));
  ASSERT_EQ(list.RowCount(), 1);
  EXPECT_EQ(cell("lastcheck"), QStringLiteral("never"));
  for (int i = 0; i < 3; ++i)
    server.deliver(QStringLiteral("pop"), "Subject: m" + QByteArray::number(i) + "\r\n\r\nbody\r\n");

  // Three messages are delivered before the run, so the first run moves 3.
  EXPECT_EQ(runNow().moved, 3);
  if (sameDay()) {
    EXPECT_EQ(cell("movedtoday"), QStringLiteral("3"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(cell("lastcheck")).hasMatch())
        << cell("lastcheck").toStdString();
  }
  EXPECT_EQ(cell("state"), QStringLiteral("OK"));
  EXPECT_FALSE(list.IsFailing(0));
  EXPECT_EQ(server.folderMessages(QStringLiteral("imap"), QStringLiteral("INBOX")).size(), 3);

  // The password changed on the server's side: a failure, then a second one, then more.
  saveProfile(QStringLiteral("changed"));
  server.deliver(QStringLiteral("pop"), "Subject: waits\r\n\r\nbody\r\n");
  EXPECT_EQ(runNow().errorCode, err::Imap4Authentication);
  EXPECT_TRUE(list.IsFailing(0));
  EXPECT_EQ(cell("state"), ErrorText(err::Imap4Authentication));
  EXPECT_TRUE(grid.item(0, list.ColumnByName(QStringLiteral("state")))->toolTip().startsWith(ErrorText(err::Imap4Authentication) + ": "));
  // A single failure gives no notice.
  EXPECT_TRUE(notices.isEmpty());
  runNow();
  // The second failure in a row gives exactly one Failing notice for this profile.
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0].kind, RunNotice::Kind::Failing);
  EXPECT_EQ(notices[0].accountId, id);
  EXPECT_TRUE(notices[0].body.contains(ErrorText(err::Imap4Authentication))) << notices[0].body.toStdString();
  // A third failure adds no notice and moves nothing, so moved today stays at 3.
  runNow();
  if (sameDay()) EXPECT_EQ(cell("movedtoday"), QStringLiteral("3"));

  saveProfile(QStringLiteral("imap-pass"));
  // With the password restored, the waiting message moves (1), moved today becomes 3 + 1 = 4, and
  // a Recovered notice follows.
  EXPECT_EQ(runNow().moved, 1);
  if (sameDay()) EXPECT_EQ(cell("movedtoday"), QStringLiteral("4"));
  ASSERT_EQ(notices.size(), 2);
  EXPECT_EQ(notices[1].kind, RunNotice::Kind::Recovered);
  EXPECT_EQ(cell("state"), QStringLiteral("OK"));
  EXPECT_FALSE(list.IsFailing(0));
  // A run recorded does not repeat a word.
  runNow();
  EXPECT_EQ(notices.size(), 2);
}
