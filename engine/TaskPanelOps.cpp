// The task's panel operations and its report; each runs on the main thread while the
// task's thread waits for it.
#include "TaskPanel.h"
#include "U_mailmovethread.h"

#include "Translation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

namespace brivelo {

void TMailMoveThread::BuildPanel() {
  std::function<void()> onHistory;
  // The history callback is passed only when ShowHistory is set, so the panel builds its History
  // button only then.
  if (ShowHistory) onHistory = [this] { ShowHistory(AccountId()); };
  panel_ = std::make_unique<TaskPanel>([this] { setCancelRequested(true); }, [this] { setStopAfterRun(true); },
                                       std::move(onHistory));
  panel_->build(ActivityBox);
  // The panel is registered under the lock so that refreshes queued from the task's thread reach
  // it.
  std::lock_guard lock(panelPost_->lock);
  panelPost_->panel = panel_.get();
}

TaskPanelState TMailMoveThread::panelState() const {
  TaskPanelState s;
  s.progressMin = ProgressMin;
  s.progressMax = ProgressMax;
  s.progressPosition = ProgressPosition;
  s.statusText = StatusText;
  s.accountName = RunAccountName;
  s.failed = ErrorCode_ != 0;
  s.errorText = ErrorText();
  // Between runs the line says what the last run did, failed or not.
  if (runRecord_.endedMs > 0) {
    const QString time = QDateTime::fromMSecsSinceEpoch(runRecord_.endedMs).toString(QStringLiteral("HH:mm"));
    s.errorText = s.failed ? FormatText(_("Last check %s · %s"), {time, s.errorText})
                           : FormatText(_("Last check %s · %s moved"), {time, QString::number(runRecord_.moved)});
  }
  return s;
}

void TMailMoveThread::UpdatePanel() {
  if (panel_) panel_->update(panelState());
}

void TMailMoveThread::PostPanelUpdate() {
  QCoreApplication* app = QCoreApplication::instance();
  // On the main thread, or when there is no application, the panel is updated directly.
  if (!app || QThread::currentThread() == app->thread()) {
    UpdatePanel();
    return;
  }
  const std::shared_ptr<PanelPost> post = panelPost_;
  std::lock_guard lock(post->lock);
  post->state = panelState();
  // Each call stores the newest state, but only one refresh is queued at a time, and it shows
  // whatever state is stored when it runs.
  if (post->queued) return;  // the refresh on its way shows this state
  post->queued = true;
  // The lambda holds the shared post rather than this thread object, and it reads the panel
  // pointer under the lock.
  QMetaObject::invokeMethod(app, [post] {
    std::lock_guard lock(post->lock);
    post->queued = false;
    if (post->panel) post->panel->update(post->state);
  }, Qt::QueuedConnection);
}

void TMailMoveThread::ShowProgress() {
  if (panel_) panel_->showProgress();
}

void TMailMoveThread::HideProgress() {
  if (panel_) panel_->hideProgress();
}

void TMailMoveThread::RemovePanel() {
  {
    // The pointer is cleared before the panel is destroyed, so a refresh still queued finds no
    // panel and does nothing.
    std::lock_guard lock(panelPost_->lock);
    panelPost_->panel = nullptr;
  }
  panel_.reset();
}

void TMailMoveThread::ReportError() {
  if (AddLogLine) AddLogLine(RunAccountName, ErrorText());
}

}  // namespace brivelo
