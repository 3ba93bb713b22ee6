// A transfer task's panel on the activity page: profile line, countdown or progress,
// last error, and the Cancel Task and Delete Task buttons. Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace brivelo {

struct TaskPanelState {
  int progressMin = 0;
  int progressMax = 100;
  int progressPosition = 0;
  QString statusText;
  QString accountName;
  QString errorText;     // between runs: what the last run did, or why it failed
  bool failed = false;   // the last run failed: its line stands out
};

class TaskPanel {
 public:
  // Clicking the buttons calls these (they set the task's flags); the History button is
  // there only when `onHistory` is given.
  TaskPanel(std::function<void()> onCancel, std::function<void()> onDelete, std::function<void()> onHistory = {});
  ~TaskPanel();

  void build(QWidget* activityBox);
  void update(const TaskPanelState& state);
  void showProgress();
  void hideProgress();
  void remove();

  QWidget* TaskPanel_ = nullptr;  // the panel itself
  QPointer<QFrame> FrameShape;
  QPointer<QProgressBar> ProgressBar;
  QPointer<QLabel> StatusLabel;
  QPointer<QLabel> ProfileLabel;
  QPointer<QLabel> ErrorLabel;
  QPointer<QPushButton> CancelButton;
  QPointer<QPushButton> DeleteButton;
  QPointer<QPushButton> HistoryButton;

  void CancelButtonClick();
  void DeleteButtonClick();

 private:
  // Word-wrapped captions take the height they need (at least 30 pixels).
  void fitButtons();
  QPointer<QWidget> panel_;
  std::function<void()> onCancel_;
  std::function<void()> onDelete_;
  std::function<void()> onHistory_;
};

}  // namespace brivelo
