// Qt's own texts (the buttons of message boxes, the file dialog) in the program's
// language, from the catalogues Qt ships (Debian: qt6-translations-l10n).
#pragma once

#include <QString>

namespace brivelo::l10n {

// Replaces Qt's catalogue by the one for `code` (its first two letters); English, or a
// language Qt has no catalogue for, leaves Qt's own English. Main thread only. True when
// a catalogue was loaded.
bool InstallQtTranslations(const QString& code);

}  // namespace brivelo::l10n
