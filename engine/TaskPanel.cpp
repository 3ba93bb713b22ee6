#include "TaskPanel.h"

#include "Translation.h"
#include "WrappingButtons.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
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
QString historyHint() { return _("Shows the last checks of this profile"); }

// Shows as much of its text as its width allows, with "..." only when the panel really
// has no more room; asks for the width of the whole text.
class ElidingLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect r = contentsRect();
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
  }
};

template <class T>
void destroy(QPointer<T>& p) {
  delete p.data();
  p.clear();
}

}  // namespace

TaskPanel::TaskPanel(std::function<void()> onCancel, std::function<void()> onDelete, std::function<void()> onHistory)
    : onCancel_(std::move(onCancel)), onDelete_(std::move(onDelete)), onHistory_(std::move(onHistory)) {}

TaskPanel::~TaskPanel() { remove(); }

void TaskPanel::build(QWidget* activityBox) {
  auto* panel = new QWidget(activityBox);
  panel->setObjectName(QStringLiteral("TaskPanel"));
  // As tall as its texts and buttons need in the font of the moment (at 120 DPI too).
  panel->setMinimumHeight(70);
  panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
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

  ProfileLabel = new QLabel(panel);
  ProgressBar = new QProgressBar(panel);
  ProgressBar->setFixedWidth(150);
  ProgressBar->setTextVisible(false);
  ProgressBar->hide();
  ErrorLabel = new ElidingLabel(panel);
  StatusLabel = new QLabel(panel);
  // The bar and the error share one row of one height, so the panel never jumps.
  const int middleHeight = qMax(18, ErrorLabel->fontMetrics().height() + 2);
  ProgressBar->setFixedHeight(middleHeight);
  ErrorLabel->setMinimumHeight(middleHeight);

  // Word wrap on: a caption longer than the button is wide takes a second line.
  CancelButton = new ui::WrappingPushButton(_("Cancel Task"), panel);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setToolTip(cancelHint());
  CancelButton->hide();
  QObject::connect(CancelButton, &QPushButton::clicked, [this] { CancelButtonClick(); });

  DeleteButton = new ui::WrappingPushButton(_("Delete Task"), panel);
  DeleteButton->setObjectName(QStringLiteral("DeleteButton"));
  DeleteButton->setToolTip(deleteHint());
  QObject::connect(DeleteButton, &QPushButton::clicked, [this] { DeleteButtonClick(); });

  if (onHistory_) {
    HistoryButton = new ui::WrappingPushButton(_("History"), panel);
    HistoryButton->setObjectName(QStringLiteral("HistoryButton"));
    HistoryButton->setToolTip(historyHint());
    QObject::connect(HistoryButton, &QPushButton::clicked, [this] {
      if (onHistory_) onHistory_();
    });
  }

  // Texts on the left, taking all the width the buttons leave; the buttons on the right.
  // The progress bar and the last error share a row and never show together.
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(ProfileLabel);
  auto* middle = new QHBoxLayout;
  middle->addWidget(ProgressBar, 0, Qt::AlignLeft);  // aligned, so it does not narrow the column
  middle->addWidget(ErrorLabel, 1);
  texts->addLayout(middle);
  texts->addWidget(StatusLabel);
  row->addLayout(texts, 1);
  if (HistoryButton) row->addWidget(HistoryButton, 0, Qt::AlignVCenter);
  row->addWidget(CancelButton, 0, Qt::AlignVCenter);
  row->addWidget(DeleteButton, 0, Qt::AlignVCenter);
  fitButtons();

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
  if (StatusLabel) StatusLabel->setText(s.statusText);
  if (ProfileLabel) ProfileLabel->setText(_("Profile : %s").replace(QLatin1String("%s"), s.accountName));
  if (ErrorLabel) {
    // Cut only where the panel ends; the whole text is in the tool tip and the log.
    ErrorLabel->setText(s.errorText);
    ErrorLabel->setToolTip(s.errorText);
    QPalette palette = ErrorLabel->parentWidget() ? ErrorLabel->parentWidget()->palette() : ErrorLabel->palette();
    if (s.failed) palette.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x20));
    ErrorLabel->setPalette(palette);
  }
  if (CancelButton) {
    CancelButton->setText(_("Cancel Task"));
    CancelButton->setToolTip(cancelHint());
  }
  if (DeleteButton) {
    DeleteButton->setText(_("Delete Task"));
    DeleteButton->setToolTip(deleteHint());
  }
  if (HistoryButton) {
    HistoryButton->setText(_("History"));
    HistoryButton->setToolTip(historyHint());
  }
  fitButtons();
}

void TaskPanel::fitButtons() {
  for (QPushButton* b : {CancelButton.data(), DeleteButton.data(), HistoryButton.data()})
    if (auto* w = qobject_cast<ui::WrappingPushButton*>(b)) {
      const int width = qMax(80, w->widthForLongestWord());
      w->setFixedSize(width, qMax(30, w->heightForWidth(width)));
    }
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
  destroy(HistoryButton);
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
