// The task's panel operations and its report; each runs on the main thread while the
// task's thread waits for it.
#include "TaskPanel.h"
#include "U_mailmovethread.h"

namespace brivelo {

void TMailMoveThread::BuildPanel() {
  panel_ = std::make_unique<TaskPanel>([this] { setCancelRequested(true); }, [this] { setStopAfterRun(true); });
  panel_->build(ActivityBox);
}

void TMailMoveThread::UpdatePanel() {
  if (!panel_) return;
  TaskPanelState s;
  s.progressMin = ProgressMin;
  s.progressMax = ProgressMax;
  s.progressPosition = ProgressPosition;
  s.statusText = StatusText;
  s.accountName = RunAccountName;
  s.errorText = ErrorText();
  panel_->update(s);
}

void TMailMoveThread::ShowProgress() {
  if (panel_) panel_->showProgress();
}

void TMailMoveThread::HideProgress() {
  if (panel_) panel_->hideProgress();
}

void TMailMoveThread::RemovePanel() { panel_.reset(); }

void TMailMoveThread::ReportError() {
  if (AddLogLine) AddLogLine(RunAccountName, ErrorText());
}

}  // namespace brivelo
