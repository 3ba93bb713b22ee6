// The task set in the real window: which profiles get a task, what a refresh does to
// running tasks, the profile grid, and the closing sequence.
#include "DbFixture.h"
#include "ErrorCodes.h"
#include "FbStatement.h"
#include "FbTransaction.h"
#include "MessageBoxes.h"
#include "PasswordCipher.h"
#include "ProfileList.h"
#include "RunHistory.h"
#include "RunRecords.h"
#include "TaskPanel.h"
#include "TaskSetManager.h"
#include "TestWait.h"
#include "Translation.h"
#include "U_main.h"
#include "U_mailmovethread.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

using namespace brivelo;
using namespace brivelo::test;

namespace {

class TaskSet : public ::testing::Test {
 protected:
  void SetUp() override {
    useCatalogues(QStringLiteral("EN_en"));
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tivra"), QStringLiteral("Brivelo")).clear();
    ui::SetBoxHandler([this](const ui::BoxRequest& r) {
      boxes << r.text;
      return answers.isEmpty() ? false : answers.takeFirst();
    });
    dm = db.openDataModule();
    window = std::make_unique<TFrm_Main>(TFrm_Main::Options{0});
    window->setDataModule(dm.get());
  }
  void TearDown() override {
    // Tasks end quickly when stopped; the window is closed without questions then.
    window->StopAllTasks(true);
    EXPECT_TRUE(waitUntil([&] { return window->taskCount() == 0; }, 20000));
    window.reset();
    ui::SetBoxHandler(nullptr);
  }

  qint32 save(const QString& name, int active, int deleted, int interval = 60, const QByteArray& pop3Pwd = "secret") {
    Profile p;
    p.accountName = name;
    p.accountActive = active;
    p.accountDeleted = deleted;
    p.accountCheckInterval = interval;
    p.pop3Host = QStringLiteral("pop.invalid");
    p.pop3Pwd = pop3Pwd == "raw-garbage" ? QByteArray("not base64!") : EncryptPassword(pop3Pwd, dm->secrets().passwordPassPhrase);
    EXPECT_TRUE(dm->SaveProfile(p));
    EXPECT_TRUE(dm->LoadProfiles());
    qint32 id = 0;
    auto& q = dm->ZReadOnlyQuery_main;
    for (q.first(); !q.eof(); q.next()) id = qMax<qint32>(id, qint32(q.asInt(QStringLiteral("ACCOUNTID"))));
    return id;
  }
  void exec(const QByteArray& sql) {
    fb::FbScriptRunner r;
    r.setScript(sql);
    fb::FbTransaction t(dm->ZConnection_main);
    r.execute(t);
    t.commit();
  }
  TMailMoveThread* task(qint32 id) { return window->taskSet()->find(id); }

  DbFixture db;
  std::unique_ptr<Tfrm_dm> dm;
  std::unique_ptr<TFrm_Main> window;
  QStringList boxes;
  QList<bool> answers;
};

}  // namespace

TEST_F(TaskSet, OneTaskPerRunnableProfile) {
  const qint32 runnable = save(QStringLiteral("runnable"), 1, 0);
  const qint32 disabled = save(QStringLiteral("disabled"), 0, 0);
  const qint32 deleted = save(QStringLiteral("deleted"), 1, 1);
  const qint32 tmp = save(QStringLiteral("tmp"), 1, 0);
  const qint32 odd = save(QStringLiteral("active 2"), 2, 0);
  exec("UPDATE ACCOUNT SET ACCOUNTTMPDISABLED = 1 WHERE ACCOUNTNAME = 'tmp'");
  window->RefreshTaskSet();
  EXPECT_EQ(window->taskCount(), 1);
  EXPECT_TRUE(task(runnable));
  for (qint32 id : {disabled, deleted, tmp, odd}) EXPECT_FALSE(task(id)) << id;
  EXPECT_EQ(window->statusText(), QStringLiteral("1 profile(s) actif"));
  // The grid shows every profile; the temporarily disabled one still reads "YES".
  ProfileList& list = *window->profileList();
  ASSERT_EQ(list.RowCount(), 5);
  QStringList rows;
  for (int r = 0; r < 5; ++r)
    rows << list.Cell("profilename", r) + ":" + list.Cell("checkactive", r) + ":" + list.Cell("removed", r);
  rows.sort();
  EXPECT_EQ(rows, QStringList({"active 2:NO:NO", "deleted:YES:YES", "disabled:NO:NO", "runnable:YES:NO", "tmp:YES:NO"}));
  EXPECT_TRUE(window->Action_ProfileEdit->isEnabled());
  EXPECT_TRUE(window->Action_ProfileDelete->isEnabled());
}

TEST_F(TaskSet, EmptyTableDisablesEditAndDeleteAndLeavesTasksAlone) {
  window->RefreshTaskSet();
  EXPECT_EQ(window->profileList()->RowCount(), 0);
  EXPECT_FALSE(window->Action_ProfileEdit->isEnabled());
  EXPECT_FALSE(window->Action_ProfileDelete->isEnabled());
  EXPECT_EQ(window->statusText(), QStringLiteral("idle"));
  // The four columns of a profile's settings, then last check, moved today and state.
  ASSERT_EQ(window->KStringGrid_Profiles->columnCount(), 7);
  const QStringList names{"profileid", "profilename", "checkactive", "removed", "lastcheck", "movedtoday", "state"};
  for (int c = 0; c < names.size(); ++c) EXPECT_EQ(window->profileList()->ColumnByName(names[c]), c) << c;
}

TEST_F(TaskSet, TheListReadsTheRecordOfRunsAndHistoryOpensForTheSelectedProfile) {
  const qint32 quiet = save(QStringLiteral("quiet"), 0, 0);
  const qint32 id = save(QStringLiteral("failing"), 0, 0);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  RunRecord yesterday;
  yesterday.accountId = id;
  yesterday.startedMs = yesterday.endedMs = StartOfTodayMs() - 3600 * 1000;
  yesterday.moved = 5;
  RunRecord failed = yesterday;
  failed.startedMs = failed.endedMs = now;
  failed.moved = 0;
  failed.errorCode = err::Pop3Authentication;
  failed.detail = ErrorText(err::Pop3Authentication) + QStringLiteral(": -ERR [AUTH] Authentication failed.");
  for (const RunRecord& r : {yesterday, failed}) WriteRunRecord(dm->ZConnection_main, r);
  window->RefreshTaskSet();
  ProfileList& list = *window->profileList();
  const int row = list.RowOf(id);
  ASSERT_GE(row, 0);
  EXPECT_EQ(list.Cell("lastcheck", list.RowOf(quiet)), QStringLiteral("never"));
  EXPECT_EQ(list.Cell("state", list.RowOf(quiet)), QString());
  if (QDateTime::fromMSecsSinceEpoch(now).date() == QDate::currentDate()) {
    EXPECT_EQ(list.Cell("lastcheck", row), QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("HH:mm")));
    EXPECT_EQ(list.Cell("movedtoday", row), QStringLiteral("0"));  // yesterday's five do not count
  }
  EXPECT_EQ(list.Cell("state", row), ErrorText(err::Pop3Authentication));
  EXPECT_TRUE(list.IsFailing(row));
  EXPECT_FALSE(list.IsFailing(list.RowOf(quiet)));

  window->KStringGrid_Profiles->setCurrentCell(row, 0);
  ASSERT_TRUE(window->Action_ProfileHistory->isEnabled());
  window->Action_ProfileHistoryExecute();
  auto* history = window->findChild<RunHistoryDialog*>();
  ASSERT_TRUE(history);
  EXPECT_EQ(history->windowTitle(), QStringLiteral("History of failing"));
  EXPECT_EQ(history->table()->rowCount(), 2);
  history->close();
  ASSERT_TRUE(waitUntil([&] { return !window->findChild<RunHistoryDialog*>(); }));

  // Each task's panel opens its profile's history too.
  exec("UPDATE ACCOUNT SET ACCOUNTACTIVE = 1 WHERE ACCOUNTNAME = 'failing'");
  window->RefreshTaskSet();
  ASSERT_TRUE(waitUntil([&] { return task(id) && task(id)->panel() && task(id)->panel()->HistoryButton; }));
  task(id)->panel()->HistoryButton->click();
  history = window->findChild<RunHistoryDialog*>();
  ASSERT_TRUE(history);
  EXPECT_EQ(history->windowTitle(), QStringLiteral("History of failing"));
  history->close();
}

TEST_F(TaskSet, RefreshRewritesARunningTaskAndNeverWithdrawsAStop) {
  const qint32 id = save(QStringLiteral("first name"), 1, 0, 60, "raw-garbage");
  window->RefreshTaskSet();
  TMailMoveThread* t = task(id);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->ReadHandOver().Pop3Password.isEmpty());  // undecipherable: empty, task runs all the same
  exec("UPDATE ACCOUNT SET ACCOUNTNAME = 'second name', ACCOUNTCHECKINTERVAL = 5");
  window->RefreshTaskSet();
  EXPECT_EQ(task(id), t);  // not restarted
  EXPECT_EQ(t->ReadHandOver().AccountName, QStringLiteral("second name"));
  EXPECT_EQ(t->ReadHandOver().CheckInterval, 5);

  // Disabled and enabled again before the task has ended: the stop stays.
  exec("UPDATE ACCOUNT SET ACCOUNTACTIVE = 0");
  window->RefreshTaskSet();
  EXPECT_TRUE(t->StopAfterRun());
  exec("UPDATE ACCOUNT SET ACCOUNTACTIVE = 1");
  window->RefreshTaskSet();  // the task is still listed: its end reaches this thread only later
  ASSERT_EQ(task(id), t);
  EXPECT_TRUE(t->StopAfterRun());
  // It ends, marks its profile, and no second task comes for it.
  ASSERT_TRUE(waitUntil([&] { return window->taskCount() == 0; }));
  EXPECT_EQ(window->statusText(), QStringLiteral("idle"));
  window->RefreshTaskSet();
  EXPECT_EQ(window->taskCount(), 0);
}

TEST_F(TaskSet, StopAllTasksGentlyClearsAPendingCancel) {
  save(QStringLiteral("a"), 1, 0);
  save(QStringLiteral("b"), 1, 0);
  window->RefreshTaskSet();
  ASSERT_EQ(window->taskCount(), 2);
  const auto& tasks = window->taskSet()->tasks();
  tasks.front()->setCancelRequested(true);
  window->StopAllTasks(false);
  // Ended tasks leave the list only on this thread, so both are still here to look at.
  ASSERT_EQ(tasks.size(), 2u);
  for (const auto& t : tasks) {
    EXPECT_TRUE(t->StopAfterRun());
    EXPECT_FALSE(t->CancelRequested());
  }
}

TEST_F(TaskSet, GridCaptionsFollowTheLanguageAndTheNameColumnTakesTheRest) {
  save(QStringLiteral("x"), 0, 1);
  window->resize(717, 465);
  window->show();
  window->FormActivate();  // now, rather than when the platform gets to it: it shows the Activity page
  window->Action_ShowProfilesExecute();
  QApplication::processEvents();
  window->Action_LangDEExecute();
  auto captions = [&] {
    QStringList c;
    for (int i = 0; i < 4; ++i) c << window->KStringGrid_Profiles->horizontalHeaderItem(i)->text();
    return c;
  };
  EXPECT_EQ(captions(), QStringList({"Profil-ID", "Profilname", "Aktiv", "gelöscht"}));
  EXPECT_EQ(window->profileList()->Cell("removed", 0), QStringLiteral("JA"));
  window->Action_LangFRExecute();
  EXPECT_EQ(captions(), QStringList({"Nr Profile", "Nom du profile", "Actif", "Supprimé"}));
  EXPECT_EQ(window->profileList()->Cell("checkactive", 0), QStringLiteral("NON"));

  QTableWidget* grid = window->KStringGrid_Profiles;
  window->resize(900, 500);
  QApplication::processEvents();
  // The table's widths, widened only where a caption would not fit ("Supprimé" in bold):
  // every caption whole within the margins the header paints with.
  auto header = grid->horizontalHeader();
  auto captionFits = [&](int c) {
    return grid->columnWidth(c) >= QFontMetrics(header->font()).horizontalAdvance(grid->horizontalHeaderItem(c)->text()) +
                                       2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin);
  };
  for (int c = 0; c < grid->columnCount(); ++c) EXPECT_TRUE(captionFits(c)) << c;
  EXPECT_GT(grid->columnWidth(3), 60);
  auto others = [&] {
    int sum = 0;
    for (int c = 0; c < grid->columnCount(); ++c) sum += c == 1 ? 0 : grid->columnWidth(c);
    return sum;
  };
  // The window grows to what the columns ask for as its platform resizes it.
  EXPECT_TRUE(waitUntil([&] { return grid->columnWidth(1) == grid->viewport()->width() - others(); }, 5000))
      << grid->columnWidth(1) << " " << grid->viewport()->width() - others();
  window->Action_LangENExecute();
  EXPECT_EQ(grid->columnWidth(0), 80);
  EXPECT_EQ(grid->columnWidth(2), 60);
  EXPECT_EQ(grid->columnWidth(3), 60);
  EXPECT_TRUE(waitUntil([&] { return grid->columnWidth(1) == grid->viewport()->width() - others(); }, 5000))
      << grid->columnWidth(1) << " " << grid->viewport()->width() - others();
  for (int c = 0; c < grid->columnCount(); ++c) EXPECT_TRUE(captionFits(c)) << c;
  window->hide();
}

TEST_F(TaskSet, ClosingAsksTwiceThenClosesAfterTheLastTask) {
  save(QStringLiteral("a"), 1, 0);
  save(QStringLiteral("b"), 1, 0);
  window->RefreshTaskSet();
  ASSERT_EQ(window->taskCount(), 2);

  answers = {false};  // No: nothing changes
  EXPECT_FALSE(window->close());
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Would you like to close the application ?\r\n")));
  EXPECT_FALSE(window->CloseRequested);
  for (const auto& t : window->taskSet()->tasks()) EXPECT_FALSE(t->StopAfterRun());

  answers = {false};  // asked the first question again
  window->close();
  EXPECT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[1], boxes[0]);

  answers = {true};
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->CloseRequested);
  // Waiting tasks end within about a second; then the close timer closes the window.
  ASSERT_TRUE(waitUntil([&] { return window->taskCount() == 0; }));
  EXPECT_TRUE(window->Timer_Close->isActive());
  ASSERT_TRUE(waitUntil([&] { return !window->isVisible() && !window->Timer_Close->isActive(); }, 5000));
  EXPECT_EQ(boxes.size(), 3);  // the timer's close asked nothing
  QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tivra"), QStringLiteral("Brivelo"));
  EXPECT_EQ(s.value(QStringLiteral("Parameters/RunMinimized")).toString(), QStringLiteral("0"));
}

TEST_F(TaskSet, SecondQuestionStopsAtOnce) {
  save(QStringLiteral("a"), 1, 0);
  window->RefreshTaskSet();
  window->CloseRequested = true;  // the first question was answered Yes earlier
  answers = {true};
  EXPECT_FALSE(window->close());
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], QStringLiteral("Would you like to stop all activity immediately\r\nand stop the application ?"));
  ASSERT_TRUE(waitUntil([&] { return window->taskCount() == 0; }));
}

TEST_F(TaskSet, CloseWithoutTasksAsksNothing) {
  window->show();
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(boxes.isEmpty());
}

// The window goes while its tasks still run (the program ending without its close
// handler): every task is stopped and served until it ends, and nothing is left behind.
TEST_F(TaskSet, WindowDestroyedWithTasksStillRunning) {
  for (int i = 0; i < 3; ++i) save(QStringLiteral("p%1").arg(i), 1, 0);
  window->RefreshTaskSet();
  ASSERT_EQ(window->taskCount(), 3);
  QList<QPointer<TMailMoveThread>> tasks;
  for (const auto& t : window->taskSet()->tasks()) tasks << QPointer<TMailMoveThread>(t.get());
  window.reset();
  for (const auto& t : tasks) EXPECT_TRUE(t.isNull());
  window = std::make_unique<TFrm_Main>(TFrm_Main::Options{0});  // for TearDown
  window->setDataModule(dm.get());
}
