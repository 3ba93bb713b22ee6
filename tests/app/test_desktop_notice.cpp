// A word on a desktop without a tray: sent to the freedesktop notification service of a
// private session bus, where a stand-in service records what it is told.
#include "DesktopNotice.h"
#include "TestWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace brivelo;
using namespace brivelo::test;

namespace {

// Exported on the private bus with ExportAllSlots, so each public slot below becomes a method of
// the notification interface named in the class info; the test reads its fields directly after the
// bus has delivered a call.
class NotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  // Set by the test before each case; whatever list it holds is what GetCapabilities answers, and
  // that decides whether the body should arrive escaped as markup.
  QStringList capabilities;
  struct Call {
    QString appName, icon, summary, body;
    QVariantMap hints;
  };
  QList<Call> calls;

 public slots:
  QStringList GetCapabilities() { return capabilities; }
  // The id returned is the new size of calls, so after calls.clear() the first notice of a case
  // gets id 1, the next 2, and so on.
  uint Notify(const QString& appName, uint, const QString& icon, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap& hints, int) {
    calls << Call{appName, icon, summary, body, hints};
    return uint(calls.size());
  }
};

}  // namespace

TEST(DesktopNotice, GoesToTheNotificationServiceWithTheProgramsNameAndBodyAsItCanShowIt) {
  QProcess daemon;
  // --print-address=1 writes the bus address to standard output so it can be read line by line
  // below, and --nofork keeps the daemon as this child process so kill ends it.
  daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                               QStringLiteral("--print-address=1")});
  ASSERT_TRUE(daemon.waitForStarted(10000));
  // The address ends with a newline, so a whole line means the whole address has arrived;
  // trimmed() then drops that newline.
  ASSERT_TRUE(waitUntil([&] { return daemon.canReadLine(); }, 10000)) << "dbus-daemon gave no address";
  const QByteArray address = daemon.readLine().trimmed();
  // Before the program's first use of the session bus.
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);

  // A connection of its own under the name "service", which is closed by that name once both cases
  // are done.
  QDBusConnection serviceBus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("service"));
  ASSERT_TRUE(serviceBus.isConnected());
  NotificationService service;
  ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                        QDBusConnection::ExportAllSlots));
  // Fails if the well-known name is already owned on this bus, which would let another service
  // receive the notices.
  ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

  // Holds angle brackets, double quotes and an ampersand, so an escaped body differs visibly from
  // a plain one.
  const QString reason = QStringLiteral("Two checks in a row failed: IMAP 4 Error : Authentication: NO <b>\"bad\" & wrong</b>");
  const struct {
    QStringList capabilities;
    QString body;
  } cases[] = {
      {{QStringLiteral("body")}, reason},  // shown as it is
      {{QStringLiteral("body"), QStringLiteral("body-markup")}, reason.toHtmlEscaped()},  // read as markup
  };
  // With "body-markup" advertised the expected body is the escaped reason, e.g. "<b>" as
  // "&lt;b&gt;" and "&" as "&amp;"; with only "body" it must come through unchanged.
  for (const auto& c : cases) {
    // Cleared so that first() below is the call made by this case, not one left over from the
    // previous case.
    service.calls.clear();
    service.capabilities = c.capabilities;
    ASSERT_TRUE(ShowDesktopNotice(nullptr, false, QStringLiteral("Home: mail is not being moved"), reason, true));
    ASSERT_TRUE(waitUntil([&] { return !service.calls.isEmpty(); }, 10000));
    const auto& call = service.calls.first();
    EXPECT_EQ(call.appName, QStringLiteral("Brivelo"));
    EXPECT_EQ(call.icon, QStringLiteral(BRIVELO_APP_ID));
    EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral(BRIVELO_APP_ID));
    EXPECT_EQ(call.summary, QStringLiteral("Home: mail is not being moved"));
    EXPECT_EQ(call.body, c.body);
  }

  // The connection is closed before the daemon is killed, and waitForFinished reaps the process
  // before the test returns.
  QDBusConnection::disconnectFromBus(QStringLiteral("service"));
  daemon.kill();
  daemon.waitForFinished(10000);
}

#include "test_desktop_notice.moc"
