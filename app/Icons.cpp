/*
 * Paints every picture with QPainter at run time, so no image file is read. icon() asks draw() for
 * pixmaps at three sizes. draw() sends the three language glyphs to drawFlag, and sends every
 * other glyph to styleOf, which gives a colour and a text symbol. The symbol is then painted in
 * white on a rounded square filled with a gradient. The splash picture, program icon, about logo
 * and banner reuse draw() or paint text directly at fixed sizes.
 */
#include "Icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace brivelo::icons {

namespace {

struct Style {
  QColor color;
  QString symbol;
};

// Only the three flag glyphs have no case here, and draw() never passes them; the default would
// give a square with no symbol.
Style styleOf(Glyph g) {
  switch (g) {
    case Glyph::Tray: return {QColor(0x3b, 0x7d, 0xd8), QStringLiteral("\u25BE")};
    case Glyph::Close: return {QColor(0xc6, 0x28, 0x28), QStringLiteral("\u2715")};
    case Glyph::Activity: return {QColor(0x2e, 0x7d, 0x32), QStringLiteral("\u21C4")};
    case Glyph::Profiles: return {QColor(0x6a, 0x1b, 0x9a), QStringLiteral("\u2630")};
    case Glyph::Logs: return {QColor(0x5d, 0x40, 0x37), QStringLiteral("\u2261")};
    case Glyph::Settings: return {QColor(0x45, 0x5a, 0x64), QStringLiteral("\u2699")};
    case Glyph::About: return {QColor(0x02, 0x77, 0xbd), QStringLiteral("i")};
    case Glyph::Save: return {QColor(0x2e, 0x7d, 0x32), QStringLiteral("\u2713")};
    case Glyph::Cancel: return {QColor(0x9e, 0x9e, 0x9e), QStringLiteral("\u21B6")};
    case Glyph::License: return {QColor(0x79, 0x55, 0x48), QStringLiteral("\u00A7")};
    case Glyph::LogSave: return {QColor(0x00, 0x69, 0x5c), QStringLiteral("\u2193")};
    case Glyph::LogClear: return {QColor(0xc6, 0x28, 0x28), QStringLiteral("\u232B")};
    case Glyph::ProfileAdd: return {QColor(0x2e, 0x7d, 0x32), QStringLiteral("+")};
    case Glyph::ProfileEdit: return {QColor(0xef, 0x6c, 0x00), QStringLiteral("\u270E")};
    case Glyph::ProfileDelete: return {QColor(0xc6, 0x28, 0x28), QStringLiteral("\u2212")};
    case Glyph::Sync: return {QColor(0x02, 0x77, 0xbd), QStringLiteral("\u21BB")};
    case Glyph::History: return {QColor(0x45, 0x5a, 0x64), QStringLiteral("\u21BA")};
    case Glyph::Program: return {QColor(0x1e, 0x63, 0xb4), QStringLiteral("\u2709")};
    default: return {QColor(0x3b, 0x7d, 0xd8), QString()};
  }
}

void drawFlag(QPainter& p, const QRectF& r, Glyph g) {
  const qreal w = r.width(), h = r.height();
  if (g == Glyph::French) {
    const QColor c[3] = {QColor(0x00, 0x23, 0x95), Qt::white, QColor(0xed, 0x29, 0x39)};
    // Three vertical bands, each w/3 wide plus half a pixel, so neighbouring antialiased edges
    // overlap and leave no seam. At w = 30 the bands start 0, 10 and 20 pixels in and are each
    // 10.5 wide.
    for (int i = 0; i < 3; ++i) p.fillRect(QRectF(r.left() + i * w / 3, r.top(), w / 3 + 0.5, h), c[i]);
  } else if (g == Glyph::German) {
    const QColor c[3] = {Qt::black, QColor(0xdd, 0x00, 0x00), QColor(0xff, 0xce, 0x00)};
    // The same overlap with three horizontal bands, top to bottom.
    for (int i = 0; i < 3; ++i) p.fillRect(QRectF(r.left(), r.top() + i * h / 3, w, h / 3 + 0.5), c[i]);
  } else {
    // Any other flag glyph: wide white diagonals with narrower coloured ones over them, then a
    // white central cross under a narrower coloured one. The order matters because each fill
    // covers the ones before.
    p.fillRect(r, QColor(0x01, 0x21, 0x69));
    p.setPen(QPen(Qt::white, h / 5));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.bottomLeft(), r.topRight());
    p.setPen(QPen(QColor(0xc8, 0x10, 0x2e), h / 10));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.bottomLeft(), r.topRight());
    p.fillRect(QRectF(r.left(), r.center().y() - h / 6, w, h / 3), Qt::white);
    p.fillRect(QRectF(r.center().x() - h / 6, r.top(), h / 3, h), Qt::white);
    p.fillRect(QRectF(r.left(), r.center().y() - h / 10, w, h / 5), QColor(0xc8, 0x10, 0x2e));
    p.fillRect(QRectF(r.center().x() - h / 10, r.top(), h / 5, h), QColor(0xc8, 0x10, 0x2e));
  }
  // A thin translucent frame around every flag, whatever its colours.
  p.setPen(QPen(QColor(0, 0, 0, 90), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
}

QPixmap draw(Glyph g, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // A one-pixel margin on every side: at size 16 the square is 14 by 14 at (1, 1).
  const QRectF r(1, 1, size - 2, size - 2);
  if (g == Glyph::French || g == Glyph::German || g == Glyph::English) {
    // A flag takes 60% of the height and is centred vertically: at size 32 it spans y = 6.4 to
    // 25.6.
    drawFlag(p, QRectF(1, size * 0.2, size - 2, size * 0.6), g);
    return pm;
  }
  const Style s = styleOf(g);
  QLinearGradient grad(r.topLeft(), r.bottomLeft());
  // Lighter at the top and the base colour at the bottom.
  grad.setColorAt(0, s.color.lighter(135));
  grad.setColorAt(1, s.color);
  p.setPen(Qt::NoPen);
  p.setBrush(grad);
  // Corner radius 22% of the size: about 3.5 pixels at 16.
  p.drawRoundedRect(r, size * 0.22, size * 0.22);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setBold(true);
  // The symbol is 62% of the size, truncated: 16 gives 9 pixels (9.92) and 48 gives 29.
  f.setPixelSize(int(size * 0.62));
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(r, Qt::AlignCenter, s.symbol);
  return pm;
}

}  // namespace

QIcon icon(Glyph glyph) {
  QIcon ic;
  // Three sizes let QIcon pick the one nearest to the size a widget asks for.
  for (int size : {16, 32, 48}) ic.addPixmap(draw(glyph, size));
  return ic;
}

QPixmap splashPicture() {
  // Not filled transparent first: the gradient below covers every pixel anyway.
  QPixmap pm(397, 199);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 397, 199);
  g.setColorAt(0, QColor(0x1e, 0x63, 0xb4));
  g.setColorAt(1, QColor(0x87, 0xce, 0xeb));
  p.fillRect(pm.rect(), g);
  // The 96-pixel icon spans x 24 to 120, so the text at x 135 starts just to its right.
  p.drawPixmap(24, 50, draw(Glyph::Program, 96));
  QFont title(QStringLiteral("DejaVu Sans"));
  title.setBold(true);
  title.setPixelSize(40);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRect(135, 55, 250, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Brivelo"));
  QFont sub(QStringLiteral("DejaVu Sans"));
  sub.setPixelSize(14);
  p.setFont(sub);
  p.drawText(QRect(137, 105, 250, 40), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("POP3 \u2192 IMAP4\n0.9.3.1 beta"));
  return pm;
}

QPixmap programIcon(int size) { return draw(Glyph::Program, size); }

QPixmap aboutLogo() { return draw(Glyph::Program, 48).copy(0, 0, 41, 49); }

// Transparent background, so the text sits on whatever page shows it.
QPixmap aboutBanner() {
  QPixmap pm(400, 80);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setBold(true);
  f.setPixelSize(44);
  p.setFont(f);
  p.setPen(QColor(0x1e, 0x63, 0xb4));
  p.drawText(QRect(0, 0, 400, 80), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Brivelo"));
  return pm;
}

}  // namespace brivelo::icons
