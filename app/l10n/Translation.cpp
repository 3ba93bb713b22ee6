#include "Translation.h"

#include "MoCatalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QReadWriteLock>

#include <map>
#include <memory>

namespace brivelo {

namespace {

struct State {
  QReadWriteLock lock;
  QString localeRoot;
  QString current;
  bool translationsOff = false;
  quint64 generation = 0;
  // Catalogues by the code they were asked for; a null entry means "none found".
  std::map<QString, std::shared_ptr<const MoCatalogue>> catalogues;
  l10n::RefusedCatalogueHandler refusedHandler;
};

State& state() {
  static State s;
  return s;
}

// Finds `relative` below `root`, matching each path element without regard to case.
QString findCaseInsensitive(const QString& root, const QStringList& elements) {
  QString path = root;
  for (const QString& element : elements) {
    const QString exact = QDir(path).filePath(element);
    if (QFileInfo::exists(exact)) {
      path = exact;
      continue;
    }
    bool found = false;
    for (const QString& entry : QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
      if (entry.compare(element, Qt::CaseInsensitive) == 0) {
        path = QDir(path).filePath(entry);
        found = true;
        break;
      }
    }
    if (!found) return QString();
  }
  return path;
}

QString cataloguePath(const QString& root, const QString& code) {
  if (code.isEmpty() || root.isEmpty()) return QString();
  // A code never names a folder outside the catalogue tree.
  if (code.contains(QLatin1Char('/')) || code.contains(QLatin1Char('\\')) || code.startsWith(QLatin1Char('.')))
    return QString();
  for (const QString& candidate : {code, code.left(2)}) {
    const QString path =
        findCaseInsensitive(root, {QStringLiteral("locale"), candidate, QStringLiteral("LC_MESSAGES"),
                                   QStringLiteral("default.mo")});
    if (!path.isEmpty() && QFileInfo(path).isFile()) return path;
  }
  return QString();
}

// The catalogue of the current language, opening it on first use. Takes the write
// lock only when it has to open one.
std::shared_ptr<const MoCatalogue> currentCatalogue() {
  State& s = state();
  QString code;
  {
    QReadLocker read(&s.lock);
    if (s.translationsOff) return nullptr;
    const auto it = s.catalogues.find(s.current);
    if (it != s.catalogues.end()) return it->second;
    code = s.current;
  }
  QString refusedFile;
  std::shared_ptr<const MoCatalogue> result;
  l10n::RefusedCatalogueHandler handler;
  {
    QWriteLocker write(&s.lock);
    if (s.translationsOff) return nullptr;
    const auto it = s.catalogues.find(code);
    if (it != s.catalogues.end()) return it->second;
    const QString path = cataloguePath(s.localeRoot, code);
    if (!path.isEmpty()) {
      auto catalogue = MoCatalogue::load(path);
      if (catalogue && catalogue->declaresUtf8()) {
        result = std::make_shared<const MoCatalogue>(std::move(*catalogue));
      } else {
        s.translationsOff = true;
        refusedFile = path;
        handler = s.refusedHandler;
      }
    }
    if (!s.translationsOff) s.catalogues[code] = result;
  }
  if (!refusedFile.isEmpty() && handler) handler(code, refusedFile);
  return result;
}

}  // namespace

QString FormatText(QString pattern, const QStringList& values) {
  qsizetype from = 0;
  for (const QString& value : values) {
    const qsizetype at = pattern.indexOf(QLatin1String("%s"), from);
    if (at < 0) break;
    pattern.replace(at, 2, value);
    from = at + value.size();
  }
  return pattern;
}

QString _(const QString& english) {
  QString key = english;
  key.remove(QLatin1Char('\r'));
  QString text = key;
  if (const auto catalogue = currentCatalogue()) {
    if (const auto translated = catalogue->lookup(key.toUtf8()); translated && !translated->isEmpty())
      text = QString::fromUtf8(*translated);
  }
  // Line breaks on screen are CR LF; the catalogues hold plain LF.
  QString out;
  out.reserve(text.size() + 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('\n') && (i == 0 || text[i - 1] != QLatin1Char('\r'))) out += QLatin1Char('\r');
    out += text[i];
  }
  return out;
}

QString _(const char* english) { return _(QString::fromUtf8(english)); }

namespace l10n {

void SetLocaleRoot(const QString& folder) {
  QWriteLocker write(&state().lock);
  state().localeRoot = folder;
  state().catalogues.clear();
}

QString PlatformDefaultLanguage() {
  // The locale of the messages category: the first of these that is set and not empty.
  QByteArray locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = qgetenv(name);
    if (!locale.isEmpty()) break;
  }
  if (locale.isEmpty()) {
    const QLocale system = QLocale::system();
    return QLocale::languageToCode(system.language()) + QLatin1Char('_') +
           QLocale::territoryToCode(system.territory());
  }
  // LANGUAGE, a list of preferences, goes before the locale, except in the C locale,
  // whose output is meant to stay untranslated. Its first entry that has a catalogue
  // wins, else its first entry.
  const QByteArray preferences = qgetenv("LANGUAGE");
  if (!preferences.isEmpty() && locale != "C" && locale != "POSIX") {
    QString root;
    {
      QReadLocker read(&state().lock);
      root = state().localeRoot;
    }
    QString first;
    for (const QByteArray& entry : preferences.split(':')) {
      if (entry.isEmpty()) continue;
      const QString code = QString::fromLocal8Bit(entry);
      if (!cataloguePath(root, code).isEmpty()) return code;
      if (first.isEmpty()) first = code;
    }
    if (!first.isEmpty()) return first;
  }
  const qsizetype dot = locale.indexOf('.');
  return QString::fromLocal8Bit(dot >= 0 ? locale.left(dot) : locale);
}

void SelectLanguage(const QString& code) {
  const QString chosen = code.isEmpty() ? PlatformDefaultLanguage() : code;
  QWriteLocker write(&state().lock);
  state().current = chosen;
  ++state().generation;
}

QString CurrentLanguage() {
  QReadLocker read(&state().lock);
  return state().current;
}

quint64 LanguageGeneration() {
  QReadLocker read(&state().lock);
  return state().generation;
}

void SetRefusedCatalogueHandler(RefusedCatalogueHandler handler) {
  QWriteLocker write(&state().lock);
  state().refusedHandler = std::move(handler);
}

void Reset() {
  QWriteLocker write(&state().lock);
  state().catalogues.clear();
  state().translationsOff = false;
  state().current.clear();
  ++state().generation;
}

}  // namespace l10n
}  // namespace brivelo
