#include "DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace brivelo {

namespace {

constexpr int kShownMs = 15000;

bool notifyOverSessionBus(const QString& title, const QString& body, bool warning) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(warning ? 2 : 1)));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("brivelo"));
  // The body may be read as markup, and it carries a server's words: escaped.
  call << QStringLiteral("Brivelo") << uint(0) << QStringLiteral("brivelo") << title << body.toHtmlEscaped()
       << QStringList() << hints << kShownMs;
  // Sent without waiting for the answer: a service that hangs must not hold the window.
  return bus.send(call);
}

}  // namespace

bool ShowDesktopNotice(QSystemTrayIcon* tray, bool trayShown, const QString& title, const QString& body, bool warning) {
  if (tray && trayShown && QSystemTrayIcon::supportsMessages()) {
    tray->showMessage(title, body, warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, kShownMs);
    return true;
  }
  return notifyOverSessionBus(title, body, warning);
}

}  // namespace brivelo
