// A word on the desktop: through the tray icon while it sits in a tray, else through the
// freedesktop notification service of the session bus.
#pragma once

#include <QString>

class QSystemTrayIcon;

namespace brivelo {

// `tray` may be null or not shown; `warning` picks the sign. False when neither road is
// there (no tray, no session bus): the caller has nothing more to try.
bool ShowDesktopNotice(QSystemTrayIcon* tray, bool trayShown, const QString& title, const QString& body, bool warning);

}  // namespace brivelo
