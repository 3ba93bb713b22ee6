#include "TextFit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <climits>

namespace brivelo::ui {

namespace {

constexpr int kGap = 4;  // kept free before the next control to the right
const char kOrigin[] = "brivelo_textfit_origin";

bool carriesText(const QWidget* w) {
  if (const auto* label = qobject_cast<const QLabel*>(w)) return !label->text().isEmpty();
  // A button without a caption (a table's corner button) has no text to fit.
  const auto* button = qobject_cast<const QAbstractButton*>(w);
  return button && !button->text().isEmpty();
}

// A scroll area places its own parts (viewport, headers, scroll bars, corner) and sizes
// them to itself: taking their room as a need would make it grow each time it is shown.
bool arrangesItself(const QWidget* w) { return qobject_cast<const QAbstractScrollArea*>(w) != nullptr; }

// Hand-placed: its parent arranges nothing by layout.
bool handPlaced(const QWidget* w) { return w->parentWidget() && !w->parentWidget()->layout(); }

// The geometry the page gave the control first: the width it may keep, the place it keeps.
QRect origin(QWidget* w) {
  QVariant v = w->property(kOrigin);
  if (!v.isValid()) {
    w->setProperty(kOrigin, w->geometry());
    return w->geometry();
  }
  return v.toRect();
}

// The x where the nearest sibling to the right starts, among those beside `band`.
int rightLimit(const QWidget* w, const QRect& band) {
  int limit = INT_MAX;
  for (QObject* o : w->parentWidget()->children()) {
    auto* s = qobject_cast<QWidget*>(o);
    if (!s || s == w || s->isHidden() || s->isWindow()) continue;
    const QRect g = s->property(kOrigin).isValid() ? s->property(kOrigin).toRect() : s->geometry();
    if (g.left() <= band.left() || g.top() >= band.bottom() + 1 || g.bottom() < band.top()) continue;
    limit = qMin(limit, g.left());
  }
  return limit;
}

// The size the text needs on one line (a wrapping label's own hint is for its wrap).
QSize naturalSize(QWidget* w) {
  auto* label = qobject_cast<QLabel*>(w);
  if (!label || !label->wordWrap()) return w->sizeHint();
  const QFontMetrics fm(label->font());
  const QMargins m = label->contentsMargins();
  const int extra = 2 * (label->margin() + label->frameWidth());
  return fm.size(Qt::TextShowMnemonic, label->text()) +
         QSize(extra + m.left() + m.right(), extra + m.top() + m.bottom());
}

void setWrap(QLabel* label, bool wrap) {
  if (label && label->wordWrap() != wrap) label->setWordWrap(wrap);
}

class TextFitter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if ((e->type() == QEvent::Show || e->type() == QEvent::LayoutRequest) && o->isWidgetType())
      FitTexts(static_cast<QWidget*>(o));
    return false;
  }
};

void watch(QWidget* container) {
  if (container->property("brivelo_textfit_watched").toBool()) return;
  container->setProperty("brivelo_textfit_watched", true);
  container->installEventFilter(new TextFitter(container));
  for (QObject* o : container->children())
    if (o->isWidgetType() && carriesText(static_cast<QWidget*>(o))) origin(static_cast<QWidget*>(o));
}

}  // namespace

void FitTexts(QWidget* container) {
  if (arrangesItself(container)) return;
  QRect used;
  for (QObject* o : container->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->isWindow()) continue;
    if (carriesText(w) && handPlaced(w)) {
      const QRect home = origin(w);
      auto* label = qobject_cast<QLabel*>(w);
      const QSize natural = naturalSize(w);
      const int room = rightLimit(w, QRect(home.topLeft(), QSize(home.width(), qMax(home.height(), natural.height())))) ;
      const int available = room == INT_MAX ? INT_MAX : room - kGap - home.left();
      QRect g = home;
      if (natural.width() <= home.width() || natural.width() <= available) {
        setWrap(label, false);
        g.setWidth(qMax(home.width(), natural.width()));
        g.setHeight(qMax(home.height(), natural.height()));
      } else if (label) {
        // Too narrow beside its neighbour: more lines, growing upwards so that the
        // control below keeps its place.
        setWrap(label, true);
        const int width = qMax(available, home.width());
        const int height = qMax(home.height(), label->heightForWidth(width));
        g = QRect(home.left(), home.bottom() + 1 - height, width, height);
      } else if (w->hasHeightForWidth()) {
        const int width = qMax(available, home.width());
        g = QRect(home.left(), home.top(), width, qMax(home.height(), w->heightForWidth(width)));
      } else {
        g.setWidth(natural.width());  // nothing else to do but take the room
        g.setHeight(qMax(home.height(), natural.height()));
      }
      if (w->geometry() != g) w->setGeometry(g);
    }
    if (!w->isHidden()) used |= w->geometry();
  }
  // What the texts need, the page keeps: the window grows rather than cut.
  if (!container->layout() && used.isValid()) {
    const QSize need(used.right() + 1 + 8, used.bottom() + 1 + 8);
    if (container->minimumSize() != need) container->setMinimumSize(need);
  }
}

void KeepTextsFitted(QWidget* root) {
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    if (w->layout() || arrangesItself(w)) continue;
    bool any = false;
    for (QObject* o : w->children())
      if (o->isWidgetType() && carriesText(static_cast<QWidget*>(o)) && !static_cast<QWidget*>(o)->isWindow()) any = true;
    if (any) watch(w);
  }
}

}  // namespace brivelo::ui
