/*
 * Reads the schema script from the build's binary folder and builds data modules over a fixture
 * folder that holds a copy of it. The modules send their message boxes into the fixture's recorder
 * instead of showing them.
 */
#include "DbFixture.h"

#include <QFile>
#include <gtest/gtest.h>

namespace brivelo::test {

QByteArray schemaScript() {
  QFile f(QStringLiteral(BRIVELO_BIN_DIR "/dbstruct.sql"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

DbFixture::DbFixture() { folder.write(QStringLiteral("dbstruct.sql"), schemaScript()); }

std::unique_ptr<Tfrm_dm> DbFixture::makeDataModule() {
  return std::make_unique<Tfrm_dm>(appPath(), LoadStoreSecrets(), boxes.sink());
}

std::unique_ptr<Tfrm_dm> DbFixture::openDataModule() {
  auto dm = makeDataModule();
  EXPECT_TRUE(dm->DataModuleCreate()) << boxes.texts.join(QLatin1Char('\n')).toStdString();
  return dm;
}

}  // namespace brivelo::test
