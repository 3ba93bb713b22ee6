// The program's pictures, drawn at run time: command icons, the program icon and the
// splash picture. They are our own and need no image files.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace brivelo::icons {

enum class Glyph {
  Tray, Close, Activity, Profiles, Logs, Settings, About, Save, Cancel, French, German, English,
  License, LogSave, LogClear, ProfileAdd, ProfileEdit, ProfileDelete, Sync, History, Program
};

QIcon icon(Glyph glyph);
QPixmap splashPicture();  // 397 x 199
QPixmap aboutLogo();      // 41 x 49
QPixmap programIcon(int size);  // the program's icon, size x size; also installed for the desktop
QPixmap aboutBanner();    // 400 x 80, transparent background

}  // namespace brivelo::icons
