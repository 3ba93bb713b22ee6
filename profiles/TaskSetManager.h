// The task set: one transfer task for every profile that may run, rebuilt against the
// profile database at every refresh; stop requests for the closing sequence; and the
// end of each task, which takes effect on the main thread.
#pragma once

#include "Profile.h"
#include "RunNotices.h"

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace brivelo {

class ProfileList;
class TMailMoveThread;
class Tfrm_dm;
struct TaskHandOver;

// What the task set needs of the main window.
struct TaskSetHost {
  std::function<void(int)> UpdateStatusLine;
  std::function<void(const QString&, const QString&)> AddLogLine;
  std::function<bool()> CloseRequested;
  std::function<void(bool)> SetCloseTimer;
  std::function<void(bool)> SetEditActionsEnabled;  // Edit and Delete profile
  // A profile that worked has failed twice in a row, or works again.
  std::function<void(const RunNotice&)> Notify;
  // Opens a profile's history (the task panel's History button).
  std::function<void(qint32 accountId)> ShowHistory;
  QWidget* ActivityBox = nullptr;
};

// The parameters a profile's task is handed, its passwords deciphered.
TaskHandOver HandOverOf(const Profile& profile, const QByteArray& passPhrase);

class TaskSetManager : public QObject {
  Q_OBJECT

 public:
  // `list` may be null: a task set with no window keeps no profile grid.
  TaskSetManager(Tfrm_dm* dataModule, ProfileList* list, TaskSetHost host, QObject* parent = nullptr);
  ~TaskSetManager() override;

  void RefreshTaskSet();
  void StopAllTasks(bool immediately);
  // Starts a run now on every task; returns how many were asked.
  int RunAllNow();
  // Starts a run now on the profile's task; false when the profile has none.
  bool RunNow(qint32 accountId);
  // Called by a task on its own thread as its last act; the rest happens on ours.
  void DoneThread(TMailMoveThread* sender);

  int count() const { return int(TaskList.size()); }
  TMailMoveThread* find(qint32 accountId) const;
  const std::vector<std::unique_ptr<TMailMoveThread>>& tasks() const { return TaskList; }

  // How long a server may stay silent mid-exchange, for the tasks this set creates.
  void setReplyTimeout(int ms) { replyTimeoutMs_ = ms; }

 signals:
  // A run of the profile is recorded, shown in its row, and told where it called for a word.
  void runRecorded(qint32 accountId);

 private:
  void doneOnMainThread(TMailMoveThread* sender);
  // A task's run is recorded: its row shows it, and a turn for the worse or the better
  // is told.
  void takeRun(TMailMoveThread* task, const RunRecord& run);
  void showRunSummary(qint32 accountId);
  // A new day empties "moved today" and dates yesterday's checks, run or no run.
  void watchForNewDay();
  // Takes a task out of the list; it is deleted once its thread has ended, never waited for.
  void release(std::vector<std::unique_ptr<TMailMoveThread>>::iterator it);

  Tfrm_dm* dm_;
  ProfileList* list_;
  TaskSetHost host_;
  std::vector<std::unique_ptr<TMailMoveThread>> TaskList;
  QSet<TMailMoveThread*> ending_;  // out of the list, their threads still finishing
  FailureWatch failures_;
  QTimer dayTimer_;
  QDate listedDay_;  // the day the list's figures count
  int replyTimeoutMs_;
};

}  // namespace brivelo
