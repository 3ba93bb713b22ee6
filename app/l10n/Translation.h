// The program's translation state: the current language, its message catalogue, and
// the one operation through which every text the user sees passes. Safe to call from
// any thread while the main thread switches the language.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace brivelo {

// The text of `english` in the current language (the English text when there is none).
QString _(const char* english);
QString _(const QString& english);

// `pattern` with each "%s" filled, in order, by the next of `values`; a value's own "%s"
// is never filled again (a server's words may hold one).
QString FormatText(QString pattern, const QStringList& values);

// Marks a catalogue key whose translation happens later, by the window translation or by
// a table lookup; lets the catalogue check find every key the program uses.
constexpr const char* gettext_noop(const char* english) { return english; }

namespace l10n {

// Folder that holds locale/<code>/LC_MESSAGES/default.mo; set once at start-up.
void SetLocaleRoot(const QString& folder);
// Makes `code` the current language; an empty code selects the platform default.
void SelectLanguage(const QString& code);
QString CurrentLanguage();
// The language gettext would take from the environment: LANGUAGE (unless the locale is
// C or POSIX), else LC_ALL, LC_MESSAGES or LANG up to its first full stop, else the
// user's locale as ll_CC.
QString PlatformDefaultLanguage();
// Bumped by every language selection; window translation compares it.
quint64 LanguageGeneration();

// Called (on the thread that opened it) when a catalogue lacks the UTF-8 declaration:
// language code and file. After that every text stays English.
using RefusedCatalogueHandler = std::function<void(const QString& code, const QString& file)>;
void SetRefusedCatalogueHandler(RefusedCatalogueHandler handler);

// Forgets the loaded catalogues and the "translations off" state (tests, mostly).
void Reset();

}  // namespace l10n
}  // namespace brivelo
