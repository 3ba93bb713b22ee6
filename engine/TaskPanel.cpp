#include "TaskPanel.h"

#include "Translation.h"
#include "WrappingButtons.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>

namespace brivelo {

namespace {

QString cancelHint() {
  return _("Cancels the current task.\nThe task will start again in the scheduled interval");
}
QString deleteHint() {
  return _("Stops the current task after completion.\nThe task will not run again until restart of the application");
}

template <class T>
void destroy(QPointer<T>& p) {
  delete p.data();
  p.clear();
}

}  // namespace

TaskPanel::TaskPanel(std::function<void()> onCancel, std::function<void()> onDelete)
    : onCancel_(std::move(onCancel)), onDelete_(std::move(onDelete)) {}

TaskPanel::~TaskPanel() { remove(); }

void TaskPanel::build(QWidget* activityBox) {
  auto* panel = new QWidget(activityBox);
  panel->setObjectName(QStringLiteral("TaskPanel"));
  panel->setFixedHeight(70);
  panel->setAutoFillBackground(true);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, Qt::white);
  panel->setPalette(pal);
  panel_ = panel;
  TaskPanel_ = panel;

  // Created first, so that it lies beneath the other controls.
  FrameShape = new QFrame(panel);
  FrameShape->setFrameShape(QFrame::Box);
  FrameShape->setLineWidth(1);
  FrameShape->setGeometry(panel->rect());

  ProgressBar = new QProgressBar(panel);
  ProgressBar->setGeometry(10, 25, 150, 18);
  ProgressBar->setTextVisible(false);
  ProgressBar->hide();

  StatusLabel = new QLabel(panel);
  StatusLabel->move(10, 50);
  ProfileLabel = new QLabel(panel);
  ProfileLabel->move(10, 10);
  ErrorLabel = new QLabel(panel);
  ErrorLabel->move(10, 30);
  QPalette red = ErrorLabel->palette();
  red.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x20));
  ErrorLabel->setPalette(red);

  // Word wrap on: a caption longer than the button is wide takes a second line.
  CancelButton = new ui::WrappingPushButton(_("Cancel Task"), panel);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setGeometry(230, 20, 80, 30);
  CancelButton->setToolTip(cancelHint());
  CancelButton->hide();
  QObject::connect(CancelButton, &QPushButton::clicked, [this] { CancelButtonClick(); });

  DeleteButton = new ui::WrappingPushButton(_("Delete Task"), panel);
  DeleteButton->setObjectName(QStringLiteral("DeleteButton"));
  DeleteButton->setGeometry(320, 20, 80, 30);
  DeleteButton->setToolTip(deleteHint());
  fitButtons();
  QObject::connect(DeleteButton, &QPushButton::clicked, [this] { DeleteButtonClick(); });

  // The frame follows the panel's size.
  struct Resizer : QObject {
    QPointer<QFrame> frame;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Resize && frame) frame->setGeometry(static_cast<QWidget*>(o)->rect());
      return false;
    }
  };
  auto* resizer = new Resizer;
  resizer->setParent(panel);
  resizer->frame = FrameShape;
  panel->installEventFilter(resizer);

  if (activityBox->layout()) activityBox->layout()->addWidget(panel);
  panel->show();
}

void TaskPanel::update(const TaskPanelState& s) {
  if (ProgressBar) {
    ProgressBar->setMinimum(s.progressMin);
    ProgressBar->setMaximum(s.progressMax);
    ProgressBar->setValue(s.progressPosition);
  }
  if (StatusLabel) {
    StatusLabel->setText(s.statusText);
    StatusLabel->adjustSize();
  }
  if (ProfileLabel) {
    ProfileLabel->setText(_("Profile : %s").replace(QLatin1String("%s"), s.accountName));
    ProfileLabel->adjustSize();
  }
  if (ErrorLabel) {
    // A long detail stops short of the buttons; the whole text is in the tool tip and the log.
    const int room = (DeleteButton ? DeleteButton->x() : 320) - ErrorLabel->x() - 10;
    ErrorLabel->setText(ErrorLabel->fontMetrics().elidedText(s.errorText, Qt::ElideRight, room));
    ErrorLabel->setToolTip(s.errorText);
    ErrorLabel->adjustSize();
  }
  if (CancelButton) {
    CancelButton->setText(_("Cancel Task"));
    CancelButton->setToolTip(cancelHint());
  }
  if (DeleteButton) {
    DeleteButton->setText(_("Delete Task"));
    DeleteButton->setToolTip(deleteHint());
  }
  fitButtons();
}

void TaskPanel::fitButtons() {
  for (QPushButton* b : {CancelButton.data(), DeleteButton.data()})
    if (auto* w = qobject_cast<ui::WrappingPushButton*>(b)) w->fitHeight(30);
}

void TaskPanel::showProgress() {
  if (ErrorLabel) ErrorLabel->hide();
  if (ProgressBar) ProgressBar->show();
  if (CancelButton) CancelButton->show();
}

void TaskPanel::hideProgress() {
  if (ProgressBar) ProgressBar->hide();
  if (ErrorLabel) ErrorLabel->show();
  if (CancelButton) CancelButton->hide();
}

void TaskPanel::remove() {
  destroy(ProgressBar);
  destroy(ErrorLabel);
  destroy(StatusLabel);
  destroy(ProfileLabel);
  destroy(CancelButton);
  destroy(DeleteButton);
  destroy(FrameShape);
  destroy(panel_);
  TaskPanel_ = nullptr;
}

void TaskPanel::CancelButtonClick() {
  if (onCancel_) onCancel_();
  if (CancelButton) CancelButton->setEnabled(false);
}

void TaskPanel::DeleteButtonClick() {
  if (onDelete_) onDelete_();
  if (DeleteButton) DeleteButton->setEnabled(false);
}

}  // namespace brivelo
