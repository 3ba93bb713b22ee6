// A word on the desktop: through the tray icon while it sits in a tray, else through the
// freedesktop notification service of the session bus.
#pragma once

#include <QString>

class QSystemTrayIcon;

namespace brivelo {

// `tray` may be null or not shown; `warning` picks the tray's sign. False when neither
// road is there (no tray, no session bus); a session bus without a notification service
// shows nothing.
bool ShowDesktopNotice(QSystemTrayIcon* tray, bool trayShown, const QString& title, const QString& body, bool warning);

}  // namespace brivelo
