/*
 * Holds the one process-wide settings record and moves it to and from the per-user native store.
 * Each value is kept as text: SaveSettings writes the flags as "1" or "0", and LoadSettings reads
 * them back through toString().trimmed().toInt().
 */
#include "U_global.h"

#include <QSettings>

namespace brivelo {


// A function-local static, built on the first call and shared by every later caller.
TAppVars& AppVars() {
  static TAppVars vars;
  return vars;
}

bool LoadSettings() {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tivra"), QStringLiteral("Brivelo"));
  settings.beginGroup(QStringLiteral("Parameters"));
  QString language = settings.value(QStringLiteral("Language")).toString();
  bool ok = false;
  const int runMinimized = settings.value(QStringLiteral("RunMinimized")).toString().trimmed().toInt(&ok);
  // Unparsable or missing text counts as off: "yes" or "" gives false, " 1 " gives true.
  AppVars().RunMinimized = ok && runMinimized != 0;
  // On unless turned off: a missing or unreadable value keeps the word coming.
  const int notifications = settings.value(QStringLiteral("Notifications")).toString().trimmed().toInt(&ok);
  AppVars().Notifications = !ok || notifications != 0;
  // Only the three codes the program writes itself count; compared exactly.
  if (language != QLatin1String("DE_de") && language != QLatin1String("FR_fr") && language != QLatin1String("EN_en"))
    language.clear();
  AppVars().Language = language;
  // Always reports success, even when a value was missing or rejected.
  return true;
}

bool SaveSettings() {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tivra"), QStringLiteral("Brivelo"));
  settings.beginGroup(QStringLiteral("Parameters"));
  settings.setValue(QStringLiteral("Language"), AppVars().Language);
  settings.setValue(QStringLiteral("RunMinimized"), AppVars().RunMinimized ? QStringLiteral("1") : QStringLiteral("0"));
  settings.setValue(QStringLiteral("Notifications"), AppVars().Notifications ? QStringLiteral("1") : QStringLiteral("0"));
  settings.endGroup();
  // Writes to the store now instead of waiting for the QSettings object to be destroyed.
  settings.sync();
  return true;
}

}  // namespace brivelo
