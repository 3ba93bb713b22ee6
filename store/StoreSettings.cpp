/*
 * Reads the store's three secrets from the user's native settings under the group Store. Each one
 * falls back to its built-in default when its key is absent.
 */
#include "StoreSettings.h"

#include <QSettings>

namespace brivelo {

namespace {
// Defaults that apply when nothing is configured.
const char kDefaultDatabasePassword[] = "Hw3nKp7Ys";
const char kDefaultCreateDatabasePassword[] = "Jb5tGm";
const char kDefaultPassPhrase[] = "Tz4pQw8Nb";
}  // namespace

StoreSecrets LoadStoreSecrets() {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tivra"), QStringLiteral("Brivelo"));
  settings.beginGroup(QStringLiteral("Store"));
  auto value = [&](const char* key, const char* fallback) {
    const QVariant v = settings.value(QLatin1String(key));
    // Only a missing key gives the default. A key stored with an empty value yields an empty
    // QByteArray, and present values are encoded as UTF-8.
    return v.isValid() ? v.toString().toUtf8() : QByteArray(fallback);
  };
  StoreSecrets s;
  s.databasePassword = value("DatabasePassword", kDefaultDatabasePassword);
  s.createDatabasePassword = value("CreateDatabasePassword", kDefaultCreateDatabasePassword);
  s.passwordPassPhrase = value("PasswordPassPhrase", kDefaultPassPhrase);
  return s;
}

}  // namespace brivelo
