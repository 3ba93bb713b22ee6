/*
 * Translates a window by walking it and every object below it, recording each non-blank text
 * property with its English value, then setting the property to the translation of that value.
 * Records live in a static hash keyed by window and are dropped when the window is destroyed. Each
 * record stores the language of its last pass, so RetranslateComponent repeats the pass only after
 * a language switch. An excluded object stops the walk, so its whole subtree stays untranslated.
 */
#include "WindowTranslator.h"

#include "Translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QToolButton>
#include <QWidget>

#include <vector>

namespace brivelo::ui {

namespace {

struct Remembered {
  // Guarded so that apply skips objects deleted after the pass that recorded them.
  QPointer<QObject> object;
  QByteArray property;
  QString english;
};

struct WindowRecord {
  std::vector<Remembered> texts;
  QString language;
};

std::vector<const QMetaObject*>& excludedClasses() {
  static std::vector<const QMetaObject*> classes;
  return classes;
}

QSet<QString>& excludedNames() {
  static QSet<QString> names;
  return names;
}

QHash<QWidget*, WindowRecord>& records() {
  static QHash<QWidget*, WindowRecord> r;
  return r;
}

bool isExcluded(const QObject* o) {
  for (const QMetaObject* cls : excludedClasses())
    if (o->metaObject()->inherits(cls)) return true;
  return !o->objectName().isEmpty() && excludedNames().contains(o->objectName());
}

// The text properties that this object carries.
QList<QByteArray> textProperties(const QObject* o) {
  if (qobject_cast<const QAction*>(o)) return {"text", "iconText", "toolTip"};
  if (qobject_cast<const QMenu*>(o)) return {"title"};
  QList<QByteArray> props;
  if (qobject_cast<const QLabel*>(o)) props << "text";
  if (const auto* tb = qobject_cast<const QToolButton*>(o)) {
    if (!tb->defaultAction()) props << "text";  // an action's button shows the action's texts
  } else if (qobject_cast<const QAbstractButton*>(o)) {
    props << "text";
  }
  if (o->isWidgetType()) props << "toolTip";
  return props;
}

void collect(QObject* o, WindowRecord& record) {
  if (isExcluded(o)) return;
  for (const QByteArray& prop : textProperties(o)) {
    const QString english = o->property(prop.constData()).toString();
    if (english.trimmed().isEmpty()) continue;
    // Such a button's tooltip is the action's, just as its text is.
    if (const auto* tb = qobject_cast<const QToolButton*>(o); tb && prop == "toolTip" && tb->defaultAction()) continue;
    record.texts.push_back({o, prop, english});
  }
  for (QObject* child : o->children()) collect(child, record);
}

void apply(WindowRecord& record) {
  for (const Remembered& r : record.texts) {
    if (!r.object) continue;
    // Always from the remembered English, never from the text shown, so repeated switches never
    // translate an already translated text.
    r.object->setProperty(r.property.constData(), _(r.english));
  }
  record.language = l10n::CurrentLanguage();
}

}  // namespace

void ExcludeFromTranslation(const QMetaObject& cls) { excludedClasses().push_back(&cls); }

void ExcludeObjectFromTranslation(const QString& objectName) { excludedNames().insert(objectName); }

// Only texts present now are remembered; a second call for the same window replaces its record.
void TranslateComponent(QWidget* window) {
  WindowRecord record;
  collect(window, record);
  apply(record);
  records().insert(window, std::move(record));
  QObject::connect(window, &QObject::destroyed, [window] { records().remove(window); });
}

void RetranslateComponent(QWidget* window) {
  auto it = records().find(window);
  if (it == records().end()) return;
  if (it->language == l10n::CurrentLanguage()) return;
  apply(*it);
}

}  // namespace brivelo::ui
