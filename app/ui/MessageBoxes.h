// Every modal box of the program goes through these functions, so that tests can
// answer them without a person: message boxes, yes/no questions, the save dialog.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace brivelo::ui {

enum class BoxKind { Error, Question, Warning };

struct BoxRequest {
  QWidget* owner = nullptr;  // null: the box belongs to no window
  BoxKind kind = BoxKind::Error;
  QString caption;
  QString text;
};

// Returns true for Yes; error boxes return true when closed.
using BoxHandler = std::function<bool(const BoxRequest&)>;
using SaveFileHandler = std::function<QString(QWidget* owner)>;

// Replaces the real dialogs (tests); an empty handler restores them.
void SetBoxHandler(BoxHandler handler);
void SetSaveFileHandler(SaveFileHandler handler);

// An error box: the error icon and an OK button.
void ShowErrorBox(QWidget* owner, const QString& text, const QString& caption);
// A question with Yes and No, No being the default button; true for Yes.
bool AskYesNo(QWidget* owner, const QString& text, const QString& caption, BoxKind kind = BoxKind::Question);
// The platform's file-save dialog: no filter, no default extension, no replace question.
// Empty when the user cancels.
QString AskSaveFileName(QWidget* owner);

}  // namespace brivelo::ui
