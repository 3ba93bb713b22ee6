// Translation of whole windows: every text property of a window and of everything it
// owns (captions, hints, menu titles, labels, buttons, actions) is translated, and its
// English source remembered, so that the window can follow a later language switch.
#pragma once

#include <QMetaObject>

class QObject;
class QWidget;

namespace brivelo::ui {

// Classes (with their subclasses) whose texts are never translated.
void ExcludeFromTranslation(const QMetaObject& cls);
// Objects, by object name, whose texts are never translated (set by program code).
void ExcludeObjectFromTranslation(const QString& objectName);

void TranslateComponent(QWidget* window);
// Sets every remembered text again when the language changed since the last pass.
void RetranslateComponent(QWidget* window);

}  // namespace brivelo::ui
