// Every modal box of the program goes through these functions, so that tests can
// answer them without a person: message boxes, yes/no questions, the save dialog.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace brivelo::ui {

enum class BoxKind { Error, Question, Warning, Unsaved, Information };

// What a handler answers: No, Yes, or (for the unsaved-changes question) Cancel.
constexpr int kAnswerNo = 0;
constexpr int kAnswerYes = 1;
constexpr int kAnswerCancel = 2;

struct BoxRequest {
  QWidget* owner = nullptr;  // null: the box belongs to no window
  BoxKind kind = BoxKind::Error;
  QString caption;
  QString text;
};

// Returns kAnswerYes (true) for Yes; error boxes return true when closed. The unsaved
// changes question takes Yes for Save, No for Discard, kAnswerCancel for staying.
using BoxHandler = std::function<int(const BoxRequest&)>;
using SaveFileHandler = std::function<QString(QWidget* owner, const QString& proposedPath)>;

// Replaces the real dialogs (tests); an empty handler restores them.
void SetBoxHandler(BoxHandler handler);
void SetSaveFileHandler(SaveFileHandler handler);

// An error box: the error icon and an OK button.
void ShowErrorBox(QWidget* owner, const QString& text, const QString& caption);
// A message that all went well: the information icon and an OK button.
void ShowInformationBox(QWidget* owner, const QString& text, const QString& caption);
// A question with Yes and No, No being the default button; true for Yes.
bool AskYesNo(QWidget* owner, const QString& text, const QString& caption, BoxKind kind = BoxKind::Question);
// Unsaved changes: Save, Discard, or Cancel (stay where one is).
enum class UnsavedChoice { Save, Discard, Stay };
UnsavedChoice AskSaveDiscardOrStay(QWidget* owner, const QString& text, const QString& caption);
// The platform's file-save dialog, opened on `proposedPath` (its folder and file name):
// no filter, no default extension; it asks before replacing a file, as every save dialog
// does. Empty when the user cancels.
QString AskSaveFileName(QWidget* owner, const QString& proposedPath);

}  // namespace brivelo::ui
