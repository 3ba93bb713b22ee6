// Every label, check box and button of every page shows its whole text, in every
// language: each control's shown size against what its font needs for its text (and its
// wrap). Walks whatever controls the pages hold, so new ones are covered too.
#include "MessageBoxes.h"
#include "ProfileEditor.h"
#include "TaskPanel.h"
#include "TestWait.h"
#include "Translation.h"
#include "U_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace brivelo;
using namespace brivelo::test;

namespace {

QString plain(QString text) { return text.remove(QLatin1Char('&')); }

// What is wrong with how `w` shows its text; empty when it shows all of it.
QString fault(QWidget* w) {
  const QFontMetrics fm(w->font());
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty()) return {};
    if (label->wordWrap()) {
      if (label->height() < label->heightForWidth(label->width())) return QStringLiteral("wrapped text taller than the label");
      const QRect need = fm.boundingRect(label->contentsRect(), Qt::TextWordWrap, label->text());
      if (need.width() > label->contentsRect().width()) return QStringLiteral("a word wider than the label");
      return {};
    }
    const QSize need = label->sizeHint();
    if (label->width() < need.width() || label->contentsRect().height() < fm.height())
      return QStringLiteral("label %1x%2, text needs %3x%4").arg(label->width()).arg(label->height())
          .arg(need.width()).arg(need.height());
    return {};
  }
  if (auto* check = qobject_cast<QCheckBox*>(w)) {
    if (check->width() < check->sizeHint().width() || check->height() < fm.height())
      return QStringLiteral("check box %1 wide, needs %2").arg(check->width()).arg(check->sizeHint().width());
    return {};
  }
  auto* button = qobject_cast<QAbstractButton*>(w);
  if (!button || button->text().isEmpty()) return {};
  const QString text = plain(button->text());
  const int frame = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
  auto* tool = qobject_cast<QToolButton*>(w);
  if (tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon) {
    // Caption under the picture, wrapped at word boundaries within the frame.
    const int width = tool->width() - 2 * frame - 8;
    const QRect need = fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap | Qt::AlignHCenter, text);
    const int height = tool->height() - 2 * frame - tool->iconSize().height() - 4;
    if (need.width() > width || need.height() > height)
      return QStringLiteral("caption needs %1x%2 under the picture, has %3x%4").arg(need.width()).arg(need.height())
          .arg(width).arg(height);
    return {};
  }
  if (tool) {
    if (tool->width() < tool->sizeHint().width() || tool->height() < fm.height())
      return QStringLiteral("tool button %1 wide, needs %2").arg(tool->width()).arg(tool->sizeHint().width());
    return {};
  }
  // A push button: word wrap within the rectangle the style draws its caption in.
  QStyleOptionButton opt;
  opt.initFrom(button);
  const QRect caption = w->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, w);
  const int width = caption.width();
  const QRect need = fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap | Qt::AlignHCenter, text);
  if (need.width() > width || need.height() > caption.height())
    return QStringLiteral("caption needs %1x%2, button is %3x%4").arg(need.width()).arg(need.height())
        .arg(button->width()).arg(button->height());
  return {};
}

bool carriesText(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return !label->text().isEmpty();
  return qobject_cast<QAbstractButton*>(w) != nullptr;
}

bool control(QWidget* w) {
  return carriesText(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w);
}

// Text cut by the parent's edge or covered by a sibling control.
QString hidden(QWidget* w) {
  QWidget* parent = w->parentWidget();
  if (!parent->rect().contains(w->geometry()))
    return QStringLiteral("outside its parent (%1 in %2x%3)").arg(QString::number(w->x()) + "," + QString::number(w->y()))
        .arg(parent->width()).arg(parent->height());
  for (QObject* o : parent->children()) {
    auto* s = qobject_cast<QWidget*>(o);
    if (!s || s == w || !s->isVisible() || !control(s)) continue;
    if (s->geometry().intersects(w->geometry())) return QStringLiteral("overlaps ") + s->objectName();
  }
  return {};
}

class TextsWhole : public ::testing::Test {
 protected:
  void SetUp() override {
    useCatalogues(QStringLiteral("EN_en"));
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tivra"), QStringLiteral("Brivelo")).clear();
    ui::SetBoxHandler([](const ui::BoxRequest&) { return false; });
  }
  void TearDown() override { ui::SetBoxHandler(nullptr); }
};

}  // namespace

TEST_F(TextsWhole, EveryPageInEveryLanguage) {
  TFrm_Main window(TFrm_Main::Options{0});
  window.show();
  // A task panel as a running task shows it: both buttons and all labels.
  TaskPanel panel(nullptr, nullptr);
  panel.build(window.ActivityBox);
  TaskPanelState state;
  state.accountName = QStringLiteral("Home");
  state.errorText = QStringLiteral("POP3 Error : Connection");
  panel.showProgress();
  // The editor as it waits for a server: its note and Cancel are walked too.
  window.profileEditor()->setBusy("Asking the IMAP4 server for its folders...", nullptr);

  int walked = 0;
  using Switch = void (TFrm_Main::*)();
  for (Switch switchTo : {&TFrm_Main::Action_LangDEExecute, &TFrm_Main::Action_LangFRExecute,
                          &TFrm_Main::Action_LangENExecute}) {
    // Switched from another page, as a user does.
    window.Action_ProgSettingsExecute();
    (window.*switchTo)();
    state.statusText = _("message %s of %s transfered to IMAP4").replace(QLatin1String("%s"), QStringLiteral("163"));
    panel.update(state);
    const QString language = l10n::CurrentLanguage();
    for (int page = 0; page < window.JvPageControl_Main->count(); ++page) {
      window.showPage(page);
      QWidget* sheet = window.JvPageControl_Main->widget(page);
      QApplication::processEvents();
      for (QWidget* w : sheet->findChildren<QWidget*>()) {
        if (!w->isVisible() || !carriesText(w)) continue;
        ++walked;
        const QString what = language + QStringLiteral(" page ") + sheet->objectName() + QStringLiteral(": ") +
                             w->metaObject()->className() + QStringLiteral(" \"") +
                             (qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                       : qobject_cast<QAbstractButton*>(w)->text()) +
                             QStringLiteral("\" ");
        const QString f = fault(w);
        EXPECT_TRUE(f.isEmpty()) << (what + f).toStdString();
        const QString h = hidden(w);
        EXPECT_TRUE(h.isEmpty()) << (what + h).toStdString();
      }
    }
  }
  EXPECT_GT(walked, 3 * 40);  // the walk did meet the pages' controls
  panel.remove();
}

// Showing pages never grows the window: its size and minimum size after many rounds of
// showing every page are those after the first round.
TEST_F(TextsWhole, ShowingPagesLeavesTheWindowsSizeAlone) {
  TFrm_Main window(TFrm_Main::Options{0});
  window.show();
  QApplication::processEvents();
  QSize size, minimum;
  for (int round = 0; round < 5; ++round) {
    for (int page = 0; page < window.JvPageControl_Main->count(); ++page) {
      window.showPage(page);
      QApplication::processEvents();
    }
    if (round == 0) {
      size = window.size();
      minimum = window.minimumSizeHint();
      continue;
    }
    EXPECT_EQ(window.size(), size) << round;
    EXPECT_EQ(window.minimumSizeHint(), minimum) << round;
  }
}

// A task panel keeps every text and button inside its border, whole, at the usual font
// and at a quarter larger (120 DPI), and gives a long error the room it has.
TEST_F(TextsWhole, TaskPanelKeepsItsTextsInsideItsBorder) {
  TFrm_Main window(TFrm_Main::Options{0});
  window.resize(800, 500);
  window.show();
  window.Action_LangDEExecute();
  window.showPage(0);
  const QFont usual = window.ActivityBox->font();
  for (const double scale : {1.0, 1.25}) {
    QFont font = usual;
    if (usual.pointSizeF() > 0) font.setPointSizeF(usual.pointSizeF() * scale);
    else font.setPixelSize(qRound(usual.pixelSize() * scale));
    window.ActivityBox->setFont(font);
    TaskPanel panel(nullptr, nullptr);
    panel.build(window.ActivityBox);
    TaskPanelState state;
    state.accountName = QStringLiteral("\u00dcbertragung");
    state.statusText = _("message %s of %s transfered to IMAP4").replace(QLatin1String("%s"), QStringLiteral("163"));
    state.errorText = QStringLiteral("\u00dcbertragung abgebrochen: Verbindung zum POP3-Server getrennt");
    for (bool running : {false, true}) {
      if (running) panel.showProgress();
      else panel.hideProgress();
      panel.update(state);
      QApplication::processEvents();
      QWidget* p = panel.TaskPanel_;
      const QRect inside = p->rect().adjusted(1, 1, -1, -1);  // within the one-pixel border
      const QString what = QStringLiteral("scale %1, %2: ").arg(scale).arg(running ? "running" : "waiting");
      QList<QWidget*> shown;
      for (QWidget* w : p->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && w != panel.FrameShape) shown << w;
      for (QWidget* w : shown) {
        const QString name = what + w->metaObject()->className();
        EXPECT_TRUE(inside.contains(w->geometry())) << name.toStdString();
        if (carriesText(w)) {
          const QString f = fault(w);
          EXPECT_TRUE(f.isEmpty()) << (name + f).toStdString();
        }
        for (QWidget* other : shown) {
          if (other != w) {
            EXPECT_FALSE(other->geometry().intersects(w->geometry())) << name.toStdString();
          }
        }
      }
      // The texts start at the left edge, one below the other; the buttons stand together.
      EXPECT_LE(panel.ProfileLabel->x(), 12) << what.toStdString();
      EXPECT_EQ((running ? static_cast<QWidget*>(panel.ProgressBar.data()) : static_cast<QWidget*>(panel.ErrorLabel.data()))->x(), panel.ProfileLabel->x())
          << what.toStdString();
      EXPECT_EQ(panel.StatusLabel->x(), panel.ProfileLabel->x()) << what.toStdString();
      if (running) {
        EXPECT_EQ(panel.CancelButton->geometry().right() + 1 + 10, panel.DeleteButton->x()) << what.toStdString();
      }
      if (!running) {
        const QFontMetrics fm(panel.ErrorLabel->font());
        EXPECT_GE(panel.ErrorLabel->contentsRect().width(), fm.horizontalAdvance(state.errorText)) << what.toStdString();
      }
    }
    panel.remove();
  }
}
