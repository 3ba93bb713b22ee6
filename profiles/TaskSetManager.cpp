#include "TaskSetManager.h"

#include "ProfileRow.h"

#include "BlockingSocket.h"
#include "FbCore.h"
#include "PasswordCipher.h"
#include "ProfileList.h"
#include "RunRecords.h"
#include "U_dm.h"
#include "U_mailmovethread.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace brivelo {

TaskSetManager::TaskSetManager(Tfrm_dm* dataModule, ProfileList* list, TaskSetHost host, QObject* parent)
    : QObject(parent),
      dm_(dataModule),
      list_(list),
      host_(std::move(host)),
      replyTimeoutMs_(BlockingSocket::kDefaultReplyTimeoutMs) {
  dayTimer_.setSingleShot(true);
  connect(&dayTimer_, &QTimer::timeout, this, [this] { watchForNewDay(); });
}

TaskSetManager::~TaskSetManager() {
  // Tasks still here at the very end are stopped; each destructor serves its task's calls
  // until it ends. They leave our lists first, so that a task end delivered meanwhile
  // finds nothing to change.
  StopAllTasks(true);
  // Their last calls reach the main thread while we are going: they must find nothing of ours.
  for (const auto& task : TaskList) task->OnRunRecorded = nullptr;
  for (TMailMoveThread* task : ending_) task->OnRunRecorded = nullptr;
  std::vector<std::unique_ptr<TMailMoveThread>> tasks = std::move(TaskList);
  TaskList.clear();
  const QSet<TMailMoveThread*> ending = std::exchange(ending_, {});
  tasks.clear();
  for (TMailMoveThread* task : ending) delete task;
}

TMailMoveThread* TaskSetManager::find(qint32 accountId) const {
  for (const auto& task : TaskList)
    if (task->AccountId() == accountId) return task.get();
  return nullptr;
}

TaskHandOver HandOverOf(const Profile& p, const QByteArray& passPhrase) {
  TaskHandOver v;
  v.Imap4Host = p.imap4Host;
  v.Imap4Port = p.imap4Port;
  v.Imap4Login = p.imap4Login;
  v.Imap4Password = QString::fromUtf8(DecryptPassword(p.imap4Pwd, passPhrase));
  v.Imap4DestFolder = p.imap4DestFolder;
  v.Imap4Security = p.imap4Security;
  v.Imap4CertSha256 = p.imap4CertSha256;
  v.Pop3Host = p.pop3Host;
  v.Pop3Port = p.pop3Port;
  v.Pop3Login = p.pop3Login;
  v.Pop3Password = QString::fromUtf8(DecryptPassword(p.pop3Pwd, passPhrase));
  v.Pop3DeleteAfterTransfer = p.pop3LeaveMailOnServer != 1;
  v.Pop3GetOnlyNew = p.pop3GetOnlyNew == 1;
  v.Pop3Timeout = p.pop3Timeout;
  v.Pop3Security = p.pop3Security;
  v.Pop3CertSha256 = p.pop3CertSha256;
  v.AccountId = p.accountId;
  v.AccountName = p.accountName;
  v.CheckInterval = p.accountCheckInterval;
  return v;
}

void TaskSetManager::RefreshTaskSet() {
  if (list_) {
    list_->SetupProfileGrid();
    listedDay_ = QDate::currentDate();
    watchForNewDay();
  }
  if (!dm_->LoadProfiles()) return;
  fb::FbReadOnlyQuery& q = dm_->ZReadOnlyQuery_main;
  try {
    for (q.first(); !q.eof(); q.next()) {
      const qint32 id = qint32(q.asInt(QStringLiteral("ACCOUNTID")));
      if (list_) {
        list_->AppendRow(q);
        showRunSummary(id);
      }
      auto it = std::find_if(TaskList.begin(), TaskList.end(), [id](const auto& t) { return t->AccountId() == id; });
      const bool found = it != TaskList.end();
      const bool runnable = q.asInt(QStringLiteral("ACCOUNTDELETED")) != 1 && q.asInt(QStringLiteral("ACCOUNTACTIVE")) == 1 &&
                            q.asInt(QStringLiteral("ACCOUNTTMPDISABLED")) != 1;
      // A stop asked for earlier stays in force: nothing here withdraws it.
      if (found && !runnable) (*it)->setStopAfterRun(true);
      if (!runnable) continue;
      TMailMoveThread* task = found ? it->get() : nullptr;
      try {
        const TaskHandOver values = HandOverOf(ProfileFromRow(q), dm_->secrets().passwordPassPhrase);
        if (!task) {
          TaskList.push_back(std::make_unique<TMailMoveThread>());
          task = TaskList.back().get();
        }
        task->WriteHandOver(values);
        if (!found) {
          task->ActivityBox = host_.ActivityBox;
          task->OnDone = [this](TMailMoveThread* t) { DoneThread(t); };
          task->MainConnection = &dm_->ZConnection_main;
          task->AddLogLine = host_.AddLogLine;
          task->ShowHistory = host_.ShowHistory;
          task->OnRunRecorded = [this, task](const RunRecord& run) { takeRun(task, run); };
          if (!failures_.Knows(id)) {
            try {
              failures_.Learn(id, LoadFailureStreak(dm_->ZConnection_main, id));
            } catch (const fb::DbError&) {
            }
          }
          task->ReplyTimeoutMs = replyTimeoutMs_;
          connect(task, &QThread::finished, this, [this, task] {
            if (ending_.remove(task)) task->deleteLater();
          });
          task->start();
        }
        if (host_.UpdateStatusLine) host_.UpdateStatusLine(count());
      } catch (...) {
        // This row's task cannot serve: out of the list, stopped if it runs, never waited for.
        auto entry = std::find_if(TaskList.begin(), TaskList.end(), [task](const auto& t) { return t.get() == task; });
        if (task && entry != TaskList.end()) release(entry);
      }
    }
  } catch (const fb::DbError&) {
    // A row that cannot be read ends the walk; the rows before it stand.
  }
  if (host_.SetEditActionsEnabled && list_) host_.SetEditActionsEnabled(list_->RowCount() >= 1);
}

void TaskSetManager::showRunSummary(qint32 accountId) {
  if (!list_) return;
  // A record that cannot be read leaves the row's cells as they are.
  try {
    list_->ShowRunSummary(accountId, LoadRunSummary(dm_->ZConnection_main, accountId));
  } catch (const fb::DbError&) {
  }
}

void TaskSetManager::watchForNewDay() {
  if (!list_) return;
  if (QDate::currentDate() != listedDay_) {
    listedDay_ = QDate::currentDate();
    for (int row = 0; row < list_->RowCount(); ++row)
      showRunSummary(list_->Cell(QStringLiteral("profileid"), row).toInt());
  }
  // Looked at again just after midnight, and at least hourly, since a suspended machine's
  // timers do not count the time it slept.
  const qint64 toMidnight = QDateTime::currentDateTime().msecsTo(QDate::currentDate().addDays(1).startOfDay());
  dayTimer_.start(int(std::clamp<qint64>(toMidnight + 1000, 1000, 3600 * 1000)));
}

void TaskSetManager::takeRun(TMailMoveThread* task, const RunRecord& run) {
  showRunSummary(run.accountId);
  RunNotice notice;
  // The task waits for this call: its name cannot change meanwhile.
  if (failures_.Observe(run, task->runAccountName(), &notice) && host_.Notify) host_.Notify(notice);
  emit runRecorded(run.accountId);
}

void TaskSetManager::StopAllTasks(bool immediately) {
  for (const auto& task : TaskList) {
    task->setStopAfterRun(true);
    task->setCancelRequested(immediately);
  }
}

int TaskSetManager::RunAllNow() {
  for (const auto& task : TaskList) task->requestRunNow();
  return count();
}

bool TaskSetManager::RunNow(qint32 accountId) {
  TMailMoveThread* task = find(accountId);
  if (task) task->requestRunNow();
  return task != nullptr;
}

void TaskSetManager::DoneThread(TMailMoveThread* sender) {
  QPointer<TaskSetManager> self(this);
  QMetaObject::invokeMethod(
      this, [self, sender] {
        if (self) self->doneOnMainThread(sender);
      },
      Qt::QueuedConnection);
}

void TaskSetManager::doneOnMainThread(TMailMoveThread* sender) {
  auto it = std::find_if(TaskList.begin(), TaskList.end(), [sender](const auto& t) { return t.get() == sender; });
  if (it == TaskList.end()) return;
  if (host_.UpdateStatusLine) host_.UpdateStatusLine(count() - 1);
  if (host_.SetCloseTimer) host_.SetCloseTimer(host_.CloseRequested && host_.CloseRequested() && count() < 2);
  release(it);
}

void TaskSetManager::release(std::vector<std::unique_ptr<TMailMoveThread>>::iterator it) {
  TMailMoveThread* task = it->release();
  TaskList.erase(it);
  task->setStopAfterRun(true);
  task->setCancelRequested(true);
  if (task->isRunning()) ending_.insert(task);  // deleted by its finished signal
  else task->deleteLater();
}

}  // namespace brivelo
