// The transfer task as a thread: its wait, countdown, stop and cancel, its end, and its panel.
#include "DovecotServer.h"
#include "TaskHarness.h"
#include "TaskPanel.h"
#include "TestWait.h"
#include "Translation.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>

using namespace brivelo;
using namespace brivelo::test;

namespace {

// One Dovecot server with users t0 to t11 serves the whole suite. Each makeTask call takes the
// next two of those names, one for the POP3 source and one for the IMAP destination. nextUser is
// static and is never reset between tests.
class TaskThread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new DovecotServer;
    for (int i = 0; i < 12; ++i) server->addUser(QStringLiteral("t%1").arg(i), QStringLiteral("pw"));
    ASSERT_TRUE(server->start()) << server->startError().toStdString();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    // Each test starts in English, so the label texts below match. The language test switches to
    // German.
    useCatalogues(QStringLiteral("EN_en"));
  }

  // A task for a saved profile (so that its end can mark it), not yet started.
  std::unique_ptr<TMailMoveThread> makeTask(qint32 interval, bool deleteAfter = true) {
    popUser = QStringLiteral("t%1").arg(nextUser++);
    imapUser = QStringLiteral("t%1").arg(nextUser++);
    Profile p;
    p.accountName = QStringLiteral("Task ") + popUser;
    p.accountActive = 1;
    // The profile is saved so that the task's end has a row to mark. After the reload, the new
    // profile's id is taken as the largest ACCOUNTID in the query.
    EXPECT_TRUE(h.dm->SaveProfile(p));
    EXPECT_TRUE(h.dm->LoadProfiles());
    auto& q = h.dm->ZReadOnlyQuery_main;
    qint32 id = 0;
    for (q.first(); !q.eof(); q.next()) id = qMax<qint32>(id, qint32(q.asInt(QStringLiteral("ACCOUNTID"))));
    TaskHandOver v;
    v.Pop3Host = v.Imap4Host = QStringLiteral("127.0.0.1");
    v.Pop3Port = server->pop3Port();
    v.Imap4Port = server->imapPort();
    v.Pop3Login = popUser;
    v.Imap4Login = imapUser;
    v.Pop3Password = v.Imap4Password = QStringLiteral("pw");
    v.Imap4DestFolder = QStringLiteral("INBOX");
    v.Pop3DeleteAfterTransfer = deleteAfter;
    v.Pop3GetOnlyNew = true;
    v.AccountId = id;
    v.AccountName = p.accountName;
    v.CheckInterval = interval;
    auto task = h.makeTask(v);
    // The tests expect exactly one OnDone call for each task that ends.
    task->OnDone = [this](TMailMoveThread*) { ++doneCalls; };
    return task;
  }
  // This reads ACCOUNTTMPDISABLED, which a stopped task sets to 1.
  qint64 tmpDisabled(qint32 id) {
    fb::FbTransaction t(h.dm->ZConnection_main);
    fb::FbStatement s(h.dm->ZConnection_main, "SELECT ACCOUNTTMPDISABLED FROM ACCOUNT WHERE ACCOUNTID = ?");
    const auto rows = s.select(t, {id});
    t.commit();
    return rows.first().values.first().toLongLong();
  }
  // Stop and cancel are both set, so a task that is waiting and a task that is running both end.
  // The call then waits up to 30 seconds for the thread.
  void finish(TMailMoveThread& task) {
    task.setStopAfterRun(true);
    task.setCancelRequested(true);
    EXPECT_TRUE(waitUntil([&] { return task.isFinished(); }, 30000));
  }

  static DovecotServer* server;
  static int nextUser;
  QString popUser, imapUser;
  TaskHarness h;
  std::atomic<int> doneCalls{0};
};

DovecotServer* TaskThread::server = nullptr;
int TaskThread::nextUser = 0;

}  // namespace

TEST(Countdown, Format) {
  // Hours have no padding, while minutes and seconds use two digits, followed by a blank. 3725 s
  // is 1 h, 2 min and 5 s. A negative value gives question marks with no trailing blank.
  EXPECT_EQ(TMailMoveThread::FormatCountdown(0), QStringLiteral("0h 00m 00s "));
  EXPECT_EQ(TMailMoveThread::FormatCountdown(59), QStringLiteral("0h 00m 59s "));
  EXPECT_EQ(TMailMoveThread::FormatCountdown(3725), QStringLiteral("1h 02m 05s "));
  EXPECT_EQ(TMailMoveThread::FormatCountdown(360000), QStringLiteral("100h 00m 00s "));
  EXPECT_EQ(TMailMoveThread::FormatCountdown(-1), QStringLiteral("??h ??m ??s"));
}

TEST_F(TaskThread, StopWhileWaitingEndsWithoutARunAndMarksTheProfile) {
  // The mail goes to the user that makeTask will take next as its POP3 source, so it lands in this
  // task's mailbox.
  server->deliver(popUser = QStringLiteral("t%1").arg(nextUser), "Subject: stays\r\n\r\nx\r\n");
  auto task = makeTask(1);
  task->start();
  ASSERT_TRUE(waitUntil([&] { return task->panel() && task->panel()->StatusLabel &&
                                     task->panel()->StatusLabel->text().endsWith(QLatin1String("  to next check.")); }));
  // The interval of 1 shows as one minute. By the time the label is read, it may already show 59
  // seconds.
  EXPECT_TRUE(task->panel()->StatusLabel->text().startsWith(QLatin1String("0h 01m 00s  ")) ||
              task->panel()->StatusLabel->text().startsWith(QLatin1String("0h 00m 59s  ")));
  EXPECT_EQ(task->panel()->ProfileLabel->text(), QStringLiteral("Profile : ") + task->ReadHandOver().AccountName);
  EXPECT_TRUE(task->panel()->ProgressBar->isHidden());
  EXPECT_TRUE(task->panel()->CancelButton->isHidden());
  EXPECT_FALSE(task->panel()->DeleteButton->isHidden());
  // At the usual font: a panel 70 high with buttons 80 by 30.
  EXPECT_EQ(task->panel()->TaskPanel_->height(), 70);
  EXPECT_EQ(task->panel()->DeleteButton->size(), QSize(80, 30));
  EXPECT_EQ(task->panel()->CancelButton->size(), QSize(80, 30));

  // Delete Task: the task ends within about a second, its panel goes with it.
  task->panel()->DeleteButton->click();
  EXPECT_FALSE(task->panel()->DeleteButton->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }, 5000));
  EXPECT_EQ(doneCalls.load(), 1);
  EXPECT_FALSE(task->panel());
  EXPECT_TRUE(h.box.findChildren<QPushButton*>().isEmpty());
  EXPECT_EQ(server->inboxCount(popUser), 1);
  EXPECT_EQ(tmpDisabled(task->AccountId()), 1);
}

TEST_F(TaskThread, HugeIntervalCountsDownWithoutOverflow) {
  // Counting the interval as minutes, 2147483647 × 60 = 128849018820 seconds, which is far beyond
  // 32 bits. Divided by 3600, that gives 35791394 whole hours, the figure the label must start
  // with.
  auto task = makeTask(std::numeric_limits<qint32>::max());
  task->start();
  ASSERT_TRUE(waitUntil([&] { return task->panel() && task->panel()->StatusLabel &&
                                     task->panel()->StatusLabel->text().startsWith(QLatin1String("35791394h")); }))
      << (task->panel() ? task->panel()->StatusLabel->text().toStdString() : std::string());
  finish(*task);
}

TEST_F(TaskThread, CancelWhileWaitingStartsTheWaitAgainWithoutTransfer) {
  auto task = makeTask(1);
  server->deliver(popUser, "Subject: waits\r\n\r\nx\r\n");
  task->start();
  ASSERT_TRUE(waitUntil([&] { return task->panel() && task->panel()->StatusLabel &&
                                     task->panel()->StatusLabel->text().contains(QLatin1String("to next check")); }));
  task->setCancelRequested(true);
  // A cancelled wait leads to a run that does nothing, then a fresh wait.
  ASSERT_TRUE(waitUntil([&] { return !task->CancelRequested(); }));
  ASSERT_TRUE(waitUntil([&] { return task->panel()->StatusLabel->text().startsWith(QLatin1String("0h 01m 00s")); }));
  EXPECT_EQ(server->inboxCount(popUser), 1);
  EXPECT_FALSE(task->isFinished());
  finish(*task);
}

TEST_F(TaskThread, StopDuringARunLetsItFinishCancelEndsItAfterTheMessageInHand) {
  // The loop runs once with stop alone and once with stop plus cancel. Sixty messages keep the run
  // going long enough to be cut off after the first one.
  for (bool cancel : {false, true}) {
    auto task = makeTask(0);
    for (int i = 0; i < 60; ++i) server->deliver(popUser, "Subject: " + QByteArray::number(i) + "\r\n\r\nbody\r\n");
    task->start();
    ASSERT_TRUE(waitUntil([&] { return task->panel() && task->panel()->ProgressBar &&
                                       !task->panel()->ProgressBar->isHidden() && task->panel()->ProgressBar->value() >= 1; }))
        << h.log.join('\n').toStdString();
    // Stop lets a run that is under way finish its transfer.
    task->setStopAfterRun(true);
    if (cancel) {
      task->panel()->CancelButton->click();
      EXPECT_FALSE(task->panel()->CancelButton->isEnabled());
    }
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }, 60000));
    const int moved = int(server->folderMessages(imapUser, QStringLiteral("INBOX")).size());
    const int left = server->inboxCount(popUser);
    // Nothing lost. A cancel that cuts a download off ends the session without QUIT:
    // the copies made in it stay on the POP3 server, marked for the next run.
    EXPECT_GE(moved + left, 60) << "cancel " << cancel;
    if (cancel) {
      EXPECT_LT(moved, 60);
      EXPECT_GE(moved, 1);
      // The next run deletes those copies without fetching them again: nothing twice.
      auto next = h.makeTask(task->ReadHandOver());
      next->start();
      ASSERT_TRUE(waitUntil([&] { return server->inboxCount(popUser) == 0; }, 60000));
      finish(*next);
      const QList<QByteArray> all = server->folderMessages(imapUser, QStringLiteral("INBOX"));
      EXPECT_EQ(all.size(), 60);
      // The set has as many entries as the list, so no message arrived twice.
      EXPECT_EQ(QSet<QByteArray>(all.begin(), all.end()).size(), 60);
    } else {
      EXPECT_EQ(moved, 60);
      EXPECT_EQ(left, 0);
    }
  }
}

TEST_F(TaskThread, NoProceduresMeansCodeFiveReportedWithAnEmptyName) {
  auto task = makeTask(0);
  // With no connection, the task fails before any run. The one log line starts with an empty
  // profile name before " - ", and no panel label is left in the box.
  task->MainConnection = nullptr;
  task->start();
  ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
  EXPECT_EQ(h.log, QStringList{QStringLiteral(" - Internal Error : SP Creation")});
  EXPECT_EQ(doneCalls.load(), 1);
  EXPECT_TRUE(h.box.findChildren<QLabel*>().isEmpty());
}

TEST_F(TaskThread, PanelFollowsALanguageSwitchAtItsNextUpdate) {
  auto task = makeTask(1);
  task->start();
  ASSERT_TRUE(waitUntil([&] { return task->panel() && task->panel()->DeleteButton; }));
  // The panel takes the new language at its next update, within five seconds. The cancel tooltip
  // spans lines joined by CR LF.
  l10n::SelectLanguage(QStringLiteral("DE_de"));
  ASSERT_TRUE(waitUntil([&] { return task->panel()->DeleteButton->text() == QStringLiteral("Task löschen"); }, 5000));
  EXPECT_TRUE(task->panel()->StatusLabel->text().endsWith(QStringLiteral("bis zur nächsten Prüfung.")));
  EXPECT_TRUE(task->panel()->CancelButton->toolTip().contains(QLatin1String("\r\n")));
  finish(*task);
}
