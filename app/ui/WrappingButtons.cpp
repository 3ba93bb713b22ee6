/*
 * Wraps button captions at word boundaries instead of cutting or eliding them. WrapWords does the
 * greedy line breaking. FlatButton and WrappingPushButton call it when they compute their sizes,
 * on the caption with mnemonic ampersands removed. They call it again in paintEvent, where the
 * wrapped lines joined by newlines replace the style option's text before the style draws the
 * button.
 */
#include "WrappingButtons.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace brivelo::ui {

namespace {

constexpr int kTextMargin = 4;  // each side, inside the button's frame

// A doubled ampersand is a literal one: it is parked as \x01 while single ampersands are removed,
// then restored, so "Save && &Close" becomes "Save & Close".
QString withoutMnemonics(QString text) {
  text.replace(QLatin1String("&&"), QLatin1String("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

}  // namespace

// Greedy: a word joins the current line while the joined line fits in `width`. A word always
// starts an empty line, so a word wider than `width` stands alone rather than being split. Each
// newline-separated paragraph yields at least one line, an empty one for an empty paragraph.
QStringList WrapWords(const QFontMetrics& metrics, const QString& text, int width) {
  QStringList lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QString line;
    for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
      if (line.isEmpty() || metrics.horizontalAdvance(candidate) <= width) {
        line = candidate;
      } else {
        lines << line;
        line = word;
      }
    }
    lines << line;
  }
  return lines;
}

// ---- FlatButton -----------------------------------------------------------------------

FlatButton::FlatButton(QSize base, QWidget* parent) : QToolButton(parent), base_(base) {
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  setAutoRaise(true);
  setIconSize(QSize(32, 32));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int FlatButton::textWidth(int buttonWidth) const {
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  return buttonWidth - 2 * frame - 2 * kTextMargin;
}

// Height stacks the frame, the icon, a 6-pixel gap, the wrapped lines and 2 pixels. For example,
// frame 1, a 32-pixel icon and two 15-pixel lines give 2+32+6+30+2 = 72, never less than the base
// height.
QSize FlatButton::sizeHint() const {
  const QFontMetrics fm(font());
  const QString caption = withoutMnemonics(text());
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  // A single word wider than the base width widens the button; nothing is cut.
  int width = base_.width();
  for (const QString& word : caption.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    width = qMax(width, fm.horizontalAdvance(word) + 2 * frame + 2 * kTextMargin);
  const int lines = caption.isEmpty() ? 0 : int(WrapWords(fm, caption, textWidth(width)).size());
  const int height = 2 * frame + iconSize().height() + 6 + lines * fm.height() + 2;
  return QSize(width, qMax(base_.height(), height));
}

bool FlatButton::event(QEvent* e) {
  // An action whose kNoHint property is true gets no tooltip from its button: the event is
  // consumed without showing one.
  if (e->type() == QEvent::ToolTip && defaultAction() && defaultAction()->property(kNoHint).toBool()) {
    e->ignore();
    return true;
  }
  return QToolButton::event(e);
}

void FlatButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionToolButton opt;
  initStyleOption(&opt);
  opt.text = WrapWords(fontMetrics(), text(), textWidth(width())).join(QLatin1Char('\n'));
  p.drawComplexControl(QStyle::CC_ToolButton, opt);
}

// ---- WrappingPushButton ---------------------------------------------------------------

QRect WrappingPushButton::captionRect(QSize size) const {
  QStyleOptionButton opt;
  initStyleOption(&opt);
  opt.rect = QRect(QPoint(0, 0), size);
  return style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
}

int WrappingPushButton::heightForWidth(int width) const {
  const QFontMetrics fm(font());
  // The probe's height only serves to measure the style's vertical padding, as probe height minus
  // caption height.
  const QSize probe(width, 100);
  const QRect caption = captionRect(probe);
  const QStringList lines = WrapWords(fm, withoutMnemonics(text()), caption.width());
  // Line spacing, not only line height: a font with leading (larger sizes, 120 DPI) needs it.
  const int textHeight = fm.boundingRect(QRect(0, 0, caption.width(), 100000), Qt::AlignHCenter | Qt::TextWordWrap,
                                         lines.join(QLatin1Char('\n')))
                             .height();
  return qMax(int(lines.size()) * fm.height(), textHeight) + (probe.height() - caption.height()) + 2;
}

int WrappingPushButton::widthForLongestWord() const {
  const QFontMetrics fm(font());
  int widest = 0;
  for (const QString& word : withoutMnemonics(text()).split(QLatin1Char(' '), Qt::SkipEmptyParts))
    widest = qMax(widest, fm.horizontalAdvance(word));
  // Likewise, 200 minus the caption width is the style's horizontal padding around the text.
  const QSize probe(200, 100);
  return widest + probe.width() - captionRect(probe).width() + 1;
}

void WrappingPushButton::fitHeight(int minimumHeight) {
  // Grows upwards: the bottom edge stays, so nothing below is covered.
  const int bottom = y() + height();
  const int height = qMax(minimumHeight, heightForWidth(width()));
  setGeometry(x(), bottom - height, width(), height);
}

void WrappingPushButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionButton opt;
  initStyleOption(&opt);
  opt.text = WrapWords(fontMetrics(), text(), captionRect(size()).width()).join(QLatin1Char('\n'));
  p.drawControl(QStyle::CE_PushButton, opt);
}

}  // namespace brivelo::ui
