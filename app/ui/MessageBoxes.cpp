#include "MessageBoxes.h"

#include <QFileDialog>
#include <QMessageBox>

namespace brivelo::ui {

namespace {

BoxHandler& boxHandler() {
  static BoxHandler h;
  return h;
}

SaveFileHandler& saveFileHandler() {
  static SaveFileHandler h;
  return h;
}

bool showRealBox(const BoxRequest& r) {
  QMessageBox box(r.owner);
  box.setWindowTitle(r.caption);
  box.setText(r.text);
  switch (r.kind) {
    case BoxKind::Error:
      box.setIcon(QMessageBox::Critical);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case BoxKind::Question:
    case BoxKind::Warning:
      box.setIcon(r.kind == BoxKind::Question ? QMessageBox::Question : QMessageBox::Warning);
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      break;
  }
  return box.exec() == QMessageBox::Yes || r.kind == BoxKind::Error;
}

}  // namespace

void SetBoxHandler(BoxHandler handler) { boxHandler() = std::move(handler); }
void SetSaveFileHandler(SaveFileHandler handler) { saveFileHandler() = std::move(handler); }

void ShowErrorBox(QWidget* owner, const QString& text, const QString& caption) {
  const BoxRequest r{owner, BoxKind::Error, caption, text};
  if (boxHandler()) boxHandler()(r);
  else showRealBox(r);
}

bool AskYesNo(QWidget* owner, const QString& text, const QString& caption, BoxKind kind) {
  const BoxRequest r{owner, kind, caption, text};
  return boxHandler() ? boxHandler()(r) : showRealBox(r);
}

QString AskSaveFileName(QWidget* owner) {
  if (saveFileHandler()) return saveFileHandler()(owner);
  return QFileDialog::getSaveFileName(owner, QString(), QString(), QString(), nullptr,
                                      QFileDialog::DontConfirmOverwrite);
}

}  // namespace brivelo::ui
