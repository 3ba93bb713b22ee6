// Test entry: a private settings and runtime folder for the whole run, the offscreen
// platform, and an application object for the Qt parts under test.
#include "TempFolder.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  static brivelo::test::TempFolder home;
  qputenv("XDG_CONFIG_HOME", home.path("config").toUtf8());
  qputenv("XDG_RUNTIME_DIR", home.path("runtime").toUtf8());
  QFile::setPermissions(home.path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("FIREBIRD_LOCK", home.path("fblock").toUtf8());
  qputenv("XDG_DATA_HOME", home.path("data").toUtf8());
  // Tests choose the language through LANG alone; these would go before it.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) qunsetenv(name);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
