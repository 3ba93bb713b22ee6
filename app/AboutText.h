// The About page: the scrolling text with the product, copyright, disclaimer and the
// components this build uses, and the mail-to link.
#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QTimer;

namespace brivelo {

// Lines scroll up by one pixel every 50 ms and start again from the bottom edge.
class ScrollText : public QWidget {
  Q_OBJECT

 public:
  explicit ScrollText(QWidget* parent = nullptr);
  void setLines(const QStringList& lines);
  const QStringList& lines() const { return lines_; }
  void start();
  int offset() const { return offset_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void step();
  int blockHeight() const;

  QStringList lines_;
  QTimer* timer_;
  int offset_ = 0;  // pixels the block has moved up from the bottom edge
};

// Values of the build, shown only on the About page and never translated.
extern const char* const kCopyrightLine;
extern const char* const kContactAddress;

// The 30 lines of the About text, translated now into the current language.
QStringList AboutLines();

}  // namespace brivelo
