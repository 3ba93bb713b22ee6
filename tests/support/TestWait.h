// Bounded waits that keep this thread's events flowing, and the catalogues for tests.
#pragma once

#include "Translation.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QString>
#include <functional>

namespace brivelo::test {

// Serves events until `condition` holds; false when `ms` passed first.
inline bool waitUntil(const std::function<bool()>& condition, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The built catalogues, fresh translation state, and `code` as the current language.
inline void useCatalogues(const QString& code) {
  l10n::Reset();
  l10n::SetLocaleRoot(QStringLiteral(BRIVELO_BIN_DIR));
  l10n::SelectLanguage(code);
}

}  // namespace brivelo::test
