// The header strip across the top of every page: bold white text on a gradient from
// sky blue to the button face colour.
#pragma once

#include <QLabel>

namespace brivelo::ui {

class PageHeader : public QLabel {
  Q_OBJECT

 public:
  explicit PageHeader(const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace brivelo::ui
