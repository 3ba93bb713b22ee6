#include "DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace brivelo {

namespace {

constexpr int kShownMs = 15000;
constexpr int kAnswerMs = 5000;
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

bool notifyOverSessionBus(const QString& title, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // The body is read as markup only where the service says so; it carries a server's
  // words, so there it is escaped. Asked each time, without waiting: a service that
  // hangs must not hold the window.
  auto* asked = new QDBusPendingCallWatcher(
      bus.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities")), kAnswerMs));
  QObject::connect(asked, &QDBusPendingCallWatcher::finished, [title, body](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QStringList> capabilities = *call;
    if (capabilities.isError()) return;  // no notification service on this desktop
    const bool markup = capabilities.value().contains(QStringLiteral("body-markup"));
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));  // normal: it expires
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral(BRIVELO_APP_ID));
    notify << QStringLiteral("Brivelo") << uint(0) << QStringLiteral(BRIVELO_APP_ID) << title
           << (markup ? body.toHtmlEscaped() : body) << QStringList() << hints << kShownMs;
    QDBusConnection::sessionBus().send(notify);
  });
  return true;
}

}  // namespace

bool ShowDesktopNotice(QSystemTrayIcon* tray, bool trayShown, const QString& title, const QString& body, bool warning) {
  if (tray && trayShown && QSystemTrayIcon::supportsMessages()) {
    tray->showMessage(title, body, warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, kShownMs);
    return true;
  }
  return notifyOverSessionBus(title, body);
}

}  // namespace brivelo
