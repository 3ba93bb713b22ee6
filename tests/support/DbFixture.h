// A program folder of its own with the schema script, and a data module over it whose
// message boxes are recorded instead of shown.
#pragma once

#include "TempFolder.h"
#include "U_dm.h"

#include <QStringList>
#include <memory>

namespace brivelo::test {

struct RecordedBoxes {
  QStringList texts;
  Tfrm_dm::ErrorBox sink() {
    return [this](const QString& caption, const QString& text) { texts << caption + QStringLiteral(": ") + text; };
  }
};

class DbFixture {
 public:
  DbFixture();
  // The program folder, ending in a separator, as the program's AppPath.
  QString appPath() const { return folder.path() + QLatin1Char('/'); }
  std::unique_ptr<Tfrm_dm> makeDataModule();
  // A data module that has run DataModuleCreate successfully.
  std::unique_ptr<Tfrm_dm> openDataModule();

  TempFolder folder;
  RecordedBoxes boxes;
};

QByteArray schemaScript();

}  // namespace brivelo::test
