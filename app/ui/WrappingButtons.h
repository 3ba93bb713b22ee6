// Buttons whose caption wraps at word boundaries instead of being cut or elided: the
// flat picture-above-caption buttons of the pages, and push buttons with word wrap (the
// task panels). Each grows taller, never narrower than asked, when its caption needs it.
#pragma once

#include <QPushButton>
#include <QSize>
#include <QStringList>
#include <QToolButton>

class QFontMetrics;

namespace brivelo::ui {

// `text` broken into lines at blanks so that each line fits `width` where it can; a word
// wider than `width` stands on a line of its own.
QStringList WrapWords(const QFontMetrics& metrics, const QString& text, int width);

// A flat button, picture above caption, of at least `base` size.
class FlatButton : public QToolButton {
  Q_OBJECT

 public:
  // An action carrying this property as true has no hint: its button shows no tool tip
  // (a tool button would otherwise show the caption).
  static constexpr const char* kNoHint = "brivelo_noHint";

  FlatButton(QSize base, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int textWidth(int buttonWidth) const;
  QSize base_;
};

// A push button with word wrap on: its caption wraps within its width; heightForWidth
// says how tall that makes it.
class WrappingPushButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // The least width at which no word of the caption is cut.
  int widthForLongestWord() const;
  // Keeps the width and the bottom edge, and takes at least `minimumHeight`, or what the
  // caption needs.
  void fitHeight(int minimumHeight);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect captionRect(QSize size) const;  // where the style draws the caption
};

}  // namespace brivelo::ui
