/*
 * Builds the About page's text and the widget that scrolls it. `AboutLines` assembles the lines,
 * translating each disclaimer and component line at the moment it is called. `ScrollText` takes
 * those lines through `setLines` and `start`, then a 50 ms timer calls `step`, and each step
 * shifts the block up by one pixel. `paintEvent` draws only the lines that overlap the widget.
 */
#include "AboutText.h"

#include "Translation.h"

#include <QPainter>
#include <QTimer>

namespace brivelo {

const char* const kCopyrightLine = "Copyright (c) 2026 The Brivelo developers";
const char* const kContactAddress = "brivelo@example.org";

// Empty `QString` entries become blank lines that space the sections apart. The product line and
// the two build values go in untranslated, while every other non-empty line passes through `_()`
// now. Calling this again after a language change therefore gives new texts.
QStringList AboutLines() {
  QStringList l;
  l << QStringLiteral("Brivelo 0.9.3.1 beta") << QString() << QString::fromLatin1(kCopyrightLine)
    << QString::fromLatin1(kContactAddress) << QString() << QString() << QString();
  l << _("This software is provided \"AS IS\",") << _("without any express or implied warranty.")
    << _("In no event shall the Author be held liable") << _("for any damages arising from the use of the Software.");
  l << QString() << QString();
  l << _("If you do not agree to the above terms,") << _("you are not permitted to use the Software in any way,")
    << _("and all copies of it must be deleted from your system(s).");
  l << QString() << QString() << QString();
  l << _("External components used :");
  // The components this build really uses, each with its project's address.
  l << _("Qt 6 - https://www.qt.io") << _("Firebird Embedded - https://firebirdsql.org")
    << _("GNU gettext message catalogues - https://www.gnu.org/software/gettext/") << _("CMake - https://cmake.org")
    << _("GoogleTest - https://github.com/google/googletest") << _("Dovecot, the test peer - https://www.dovecot.org")
    << _("DejaVu fonts - https://dejavu-fonts.github.io") << _("LLVM libFuzzer - https://llvm.org/docs/LibFuzzer.html")
    << _("Python - https://www.python.org") << _("Debian GNU/Linux - https://www.debian.org, by the Debian project");
  return l;
}

// The background takes the palette's button colour, and `paintEvent` draws in the `WindowText`
// colour.
ScrollText::ScrollText(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  QFont f(QStringLiteral("Times New Roman"));
  f.setStyleHint(QFont::Serif);
  f.setBold(true);
  f.setPixelSize(16);
  setFont(f);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, p.color(QPalette::Button));
  setPalette(p);
  // The timer is created stopped, and nothing scrolls until `start()` is called.
  timer_->setInterval(50);
  connect(timer_, &QTimer::timeout, this, &ScrollText::step);
}

void ScrollText::setLines(const QStringList& lines) {
  lines_ = lines;
  offset_ = 0;
  update();
}

// A second call restarts the scroll from the bottom edge without starting the timer twice.
void ScrollText::start() {
  offset_ = 0;
  if (!timer_->isActive()) timer_->start();
}

// This is the total height of the block. For example, 30 lines at a line spacing of 19 px give 570
// px.
int ScrollText::blockHeight() const { return int(lines_.size()) * fontMetrics().lineSpacing(); }

void ScrollText::step() {
  // Enters at the bottom edge; once it has left the top edge entirely, again from below.
  if (++offset_ > height() + blockHeight()) offset_ = 0;
  update();
}

void ScrollText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  const int spacing = fontMetrics().lineSpacing();
  // At offset 0 the first line's top sits exactly on the bottom edge, so it is just out of sight.
  int y = height() - offset_;
  for (const QString& line : lines_) {
    // Lines that lie wholly above or below the widget are skipped. Their height still advances
    // `y`, so the lines that follow keep their places.
    if (y + spacing > 0 && y < height()) p.drawText(QRect(0, y, width(), spacing), Qt::AlignHCenter | Qt::AlignVCenter, line);
    y += spacing;
  }
}

}  // namespace brivelo
