// What every benchmark process needs before its application object: the offscreen
// platform unless a display was chosen, and settings and Firebird locks of its own.
#pragma once

#include "TempFolder.h"

#include <QByteArray>

namespace brivelo::bench {

class BenchEnvironment {
 public:
  BenchEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", home_.path(QStringLiteral("config")).toUtf8());
    qputenv("FIREBIRD_LOCK", home_.path(QStringLiteral("fblock")).toUtf8());
  }

 private:
  test::TempFolder home_;
};

}  // namespace brivelo::bench
