// The program-wide settings record and its load and save. The settings live per user,
// in the platform's native settings store under Tivra/Brivelo, group "Parameters".
#pragma once

#include <QString>

namespace brivelo {

struct TAppVars {
  QString AppPath;      // folder of the executable, ending in a separator
  QString Language;     // "DE_de", "FR_fr", "EN_en", or empty (platform default)
  bool RunMinimized = false;
  bool Notifications = true;  // a desktop word when a profile starts failing or works again
};

TAppVars& AppVars();

bool LoadSettings();
bool SaveSettings();

}  // namespace brivelo
