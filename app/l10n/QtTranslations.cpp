/*
 * Keeps a single Qt translator in a static and removes the previous one first, so English, an
 * empty code or a failed load leave none installed. Example: "de_AT" loads qtbase_de from Qt's
 * translations path.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace brivelo::l10n {

bool InstallQtTranslations(const QString& code) {
  static std::unique_ptr<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  const QString language = code.left(2).toLower();
  if (language.isEmpty() || language == QLatin1String("en")) return false;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}

}  // namespace brivelo::l10n
