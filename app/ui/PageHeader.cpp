/*
 * A QLabel that paints its own strip: the constructor fixes a bold 16-pixel font, a 30-pixel
 * height and 10-pixel side margins.
 */
#include "PageHeader.h"

#include <QLinearGradient>
#include <QPainter>

namespace brivelo::ui {

PageHeader::PageHeader(const QString& text, QWidget* parent) : QLabel(text, parent) {
  QFont f = font();
  f.setBold(true);
  f.setPixelSize(16);
  setFont(f);
  setFixedHeight(30);
  setContentsMargins(10, 0, 10, 0);
  setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
}

// Replaces QLabel's painting entirely; the text is drawn inside contentsRect, so it stays within
// those margins.
void PageHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient g(rect().topLeft(), rect().topRight());
  g.setColorAt(0.0, QColor(0x87, 0xCE, 0xEB));
  g.setColorAt(1.0, palette().color(QPalette::Button));
  p.fillRect(rect(), g);
  p.setPen(Qt::white);
  p.setFont(font());
  p.drawText(contentsRect(), int(alignment()), text());
}

}  // namespace brivelo::ui
