// The store's own settings: the database passwords and the cipher's pass phrase. They
// live in the program's settings, with built-in defaults, and are never logged or shown.
#pragma once

#include <QByteArray>

namespace brivelo {

struct StoreSecrets {
  QByteArray databasePassword;
  QByteArray createDatabasePassword;
  QByteArray passwordPassPhrase;
};

// Reads group "Store" of the program's settings; a missing value gives its default.
StoreSecrets LoadStoreSecrets();

}  // namespace brivelo
