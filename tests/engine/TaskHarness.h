// A transfer task wired to a real database and a panel host, with its log recorded,
// and a way to drive one run on a worker thread while this thread serves its calls.
#pragma once

#include "DbFixture.h"
#include "FbStatement.h"
#include "SqlScript.h"
#include "FbTransaction.h"
#include "U_mailmovethread.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace brivelo::test {

struct TaskHarness {
  TaskHarness() : dm(db.openDataModule()) {
    auto* layout = new QVBoxLayout(&box);
    layout->setAlignment(Qt::AlignTop);
  }

  std::unique_ptr<TMailMoveThread> makeTask(const TaskHandOver& values) {
    auto task = std::make_unique<TMailMoveThread>();
    task->WriteHandOver(values);
    task->MainConnection = &dm->ZConnection_main;
    task->ActivityBox = &box;
    task->AddLogLine = [this](const QString& profile, const QString& message) { log << profile + " - " + message; };
    return task;
  }

  // Runs `work` on a worker thread and serves the calls it makes to this thread.
  static void onWorker(const std::function<void()>& work, int timeoutMs = 120000) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    QDeadlineTimer deadline(timeoutMs);
    while (!done && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(done.load()) << "the run did not finish in time";
    // A worker that overran still has to be joined; keep serving it until it ends.
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
  }

  ErrorCode runOnce(TMailMoveThread& task) {
    ErrorCode code = 0;
    onWorker([&] { code = task.RunOnce(); });
    return code;
  }

  qint64 registered(qint32 accountId) {
    return scalar("SELECT COUNT(*) FROM UIDLREGISTER WHERE ACCOUNTID = ?", {accountId});
  }
  // Entries that still carry the delete mark.
  qint64 marked(qint32 accountId) {
    return scalar("SELECT COUNT(*) FROM UIDLREGISTER WHERE ACCOUNTID = ? AND DELETEPENDING = 1", {accountId});
  }
  qint64 scalar(const QByteArray& sql, const QVariantList& inputs = {}) {
    fb::FbTransaction t(dm->ZConnection_main);
    fb::FbStatement s(dm->ZConnection_main, sql);
    const auto rows = s.select(t, inputs);
    t.commit();
    return rows.first().values.first().toLongLong();
  }
  void execute(const QByteArray& sql) {
    fb::FbScriptRunner runner;
    runner.setScript(sql);
    fb::FbTransaction t(dm->ZConnection_main);
    runner.execute(t);
    t.commit();
  }

  DbFixture db;
  std::unique_ptr<Tfrm_dm> dm;
  QWidget box;
  QStringList log;
};

}  // namespace brivelo::test
