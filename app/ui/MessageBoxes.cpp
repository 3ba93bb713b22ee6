/*
 * Sends each modal box and the save dialog to a handler kept in a function-local static or, when
 * that handler is empty, to a real QMessageBox or QFileDialog. The public functions pack their
 * arguments into a BoxRequest. showRealBox turns the request's kind into an icon and buttons, and
 * maps the button pressed to the same kAnswer values a handler returns. The callers then turn that
 * value into a bool or an UnsavedChoice.
 */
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

int showRealBox(const BoxRequest& r) {
  QMessageBox box(r.owner);
  box.setWindowTitle(r.caption);
  box.setText(r.text);
  switch (r.kind) {
    case BoxKind::Information:
    case BoxKind::Error:
      box.setIcon(r.kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::Information);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case BoxKind::Question:
    case BoxKind::Warning:
      box.setIcon(r.kind == BoxKind::Question ? QMessageBox::Question : QMessageBox::Warning);
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      break;
    // Returns here and skips the Yes/No mapping below: Save gives kAnswerYes, Discard kAnswerNo,
    // and Cancel or any other way out kAnswerCancel.
    case BoxKind::Unsaved:
      box.setIcon(QMessageBox::Warning);
      box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Save);
      box.setEscapeButton(QMessageBox::Cancel);
      switch (box.exec()) {
        case QMessageBox::Save: return kAnswerYes;
        case QMessageBox::Discard: return kAnswerNo;
        default: return kAnswerCancel;
      }
  }
  // Boxes with only OK always answer kAnswerYes; for the Yes/No kinds only Yes does, so Escape or
  // closing the box counts as No.
  return box.exec() == QMessageBox::Yes || r.kind == BoxKind::Error || r.kind == BoxKind::Information ? kAnswerYes
                                                                                                         : kAnswerNo;
}

}  // namespace

void SetBoxHandler(BoxHandler handler) { boxHandler() = std::move(handler); }
void SetSaveFileHandler(SaveFileHandler handler) { saveFileHandler() = std::move(handler); }

void ShowErrorBox(QWidget* owner, const QString& text, const QString& caption) {
  const BoxRequest r{owner, BoxKind::Error, caption, text};
  // Any answer a handler gives to an error box is ignored; the box only has to be closed.
  if (boxHandler()) boxHandler()(r);
  else showRealBox(r);
}

void ShowInformationBox(QWidget* owner, const QString& text, const QString& caption) {
  const BoxRequest r{owner, BoxKind::Information, caption, text};
  if (boxHandler()) boxHandler()(r);
  else showRealBox(r);
}

bool AskYesNo(QWidget* owner, const QString& text, const QString& caption, BoxKind kind) {
  const BoxRequest r{owner, kind, caption, text};
  return (boxHandler() ? boxHandler()(r) : showRealBox(r)) == kAnswerYes;
}

UnsavedChoice AskSaveDiscardOrStay(QWidget* owner, const QString& text, const QString& caption) {
  const BoxRequest r{owner, BoxKind::Unsaved, caption, text};
  // Any answer other than Yes or No, including an unexpected value from a handler, means staying.
  switch (boxHandler() ? boxHandler()(r) : showRealBox(r)) {
    case kAnswerYes: return UnsavedChoice::Save;
    case kAnswerNo: return UnsavedChoice::Discard;
    default: return UnsavedChoice::Stay;
  }
}

QString AskSaveFileName(QWidget* owner, const QString& proposedPath) {
  // A set handler replaces the dialog entirely; the real dialog gets no caption.
  if (saveFileHandler()) return saveFileHandler()(owner, proposedPath);
  return QFileDialog::getSaveFileName(owner, QString(), proposedPath);
}

}  // namespace brivelo::ui
