// The real program against a real Dovecot: tasks per runnable profile, mail moved, the
// closing sequence, and no message lost when the program is killed outright.
#include "DovecotServer.h"
#include "ProgramUnderTest.h"
#include "ScriptedServer.h"
#include "TestCertificates.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

using namespace brivelo;
using namespace brivelo::test;

namespace {

Profile profileFor(const DovecotServer& server, const QString& pop, const QString& imap, const QString& folder) {
  Profile p;
  p.accountName = QStringLiteral("Profile ") + pop;
  p.accountActive = 1;
  p.accountCheckInterval = 0;
  p.pop3Host = p.imap4Host = QStringLiteral("127.0.0.1");
  p.pop3Port = server.pop3Port();
  p.imap4Port = server.imapPort();
  p.pop3Login = pop;
  p.imap4Login = imap;
  p.imap4DestFolder = folder;
  p.pop3Timeout = 10;
  p.pop3LeaveMailOnServer = 0;
  p.pop3GetOnlyNew = 1;
  return p;
}

QByteArray numbered(int i) {
  return "Message-ID: <" + QByteArray::number(i) + "@crash.example.org>\r\nSubject: number " + QByteArray::number(i) +
         "\r\n\r\nbody of message " + QByteArray::number(i) + "\r\n";
}

}  // namespace

TEST(Program, MovesMailPerRunnableProfileAndClosesGently) {
  DovecotServer server;
  for (const char* u : {"pa", "pb", "pc", "dest"}) server.addUser(QLatin1String(u), QStringLiteral("pw"));
  server.createFolder(QStringLiteral("dest"), QStringLiteral("Von A"));
  server.createFolder(QStringLiteral("dest"), QStringLiteral("Von B"));
  ASSERT_TRUE(server.start()) << server.startError().toStdString();
  for (int i = 0; i < 5; ++i) {
    server.deliver(QStringLiteral("pa"), numbered(i));
    server.deliver(QStringLiteral("pb"), numbered(100 + i));
    server.deliver(QStringLiteral("pc"), numbered(200 + i));
  }
  ProgramUnderTest program;
  Profile disabled = profileFor(server, QStringLiteral("pc"), QStringLiteral("dest"), QStringLiteral("INBOX"));
  disabled.accountActive = 0;
  const QList<qint32> ids = program.createProfiles(
      {profileFor(server, QStringLiteral("pa"), QStringLiteral("dest"), QStringLiteral("Von A")),
       profileFor(server, QStringLiteral("pb"), QStringLiteral("dest"), QStringLiteral("Von B")), disabled},
      {{"pw", "pw"}, {"pw", "pw"}, {"pw", "pw"}});
  ASSERT_EQ(ids.size(), 3);
  ASSERT_TRUE(program.start());
  ASSERT_TRUE(pollUntil([&] {
    return server.folderMessages(QStringLiteral("dest"), QStringLiteral("Von A")).size() == 5 &&
           server.folderMessages(QStringLiteral("dest"), QStringLiteral("Von B")).size() == 5;
  }, 60000)) << program.output().toStdString();
  EXPECT_EQ(server.inboxCount(QStringLiteral("pc")), 5);  // a disabled profile has no task

  // A gentle close: the runs finish, then the program ends by itself.
  program.signal(SIGTERM);
  ASSERT_TRUE(program.waitForExit(30000)) << program.output().toStdString();
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(QFile::exists(program.settingsFile()));  // the close handler saved the settings
  EXPECT_EQ(program.tmpDisabled(ids[0]), 1);           // each ending task marked its profile
  EXPECT_EQ(program.tmpDisabled(ids[2]), 0);
}

// Kills the program at random moments while it moves a few hundred messages with
// delete-after and get-only-new on, starts it again each time and lets it finish.
TEST(Program, NothingIsLostWhenKilledOutright) {
  constexpr int kMessages = 500;
  constexpr int kKills = 20;
  DovecotServer server;
  server.addUser(QStringLiteral("src"), QStringLiteral("pw"));
  server.addUser(QStringLiteral("dst"), QStringLiteral("pw"));
  ASSERT_TRUE(server.start()) << server.startError().toStdString();
  QList<QByteArray> sent;
  for (int i = 0; i < kMessages; ++i) {
    sent << numbered(i);
    server.deliver(QStringLiteral("src"), sent.last());
  }
  ProgramUnderTest program;
  ASSERT_EQ(program.createProfiles({profileFor(server, QStringLiteral("src"), QStringLiteral("dst"), QStringLiteral("INBOX"))},
                                   {{"pw", "pw"}})
                .size(),
            1);
  auto received = [&] { return server.folderMessages(QStringLiteral("dst"), QStringLiteral("INBOX")); };
  QSet<QByteArray> all(sent.begin(), sent.end());
  auto allArrived = [&] {
    const QList<QByteArray> got = received();
    return QSet<QByteArray>(got.begin(), got.end()) == all;
  };
  QRandomGenerator random(20261215);
  QList<int> duplicatesAfterKill;
  int previousDuplicates = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    ASSERT_TRUE(program.start());
    // The window shows after about five seconds; then the task runs at once.
    const int before = int(received().size());
    ASSERT_TRUE(pollUntil([&] { return received().size() > before || allArrived(); }, 60000))
        << program.output().toStdString();
    QThread::msleep(random.bounded(0, 30));
    program.signal(SIGKILL);
    ASSERT_TRUE(program.waitForExit(10000));
    const QList<QByteArray> got = received();
    const int duplicates = int(got.size() - QSet<QByteArray>(got.begin(), got.end()).size());
    duplicatesAfterKill << duplicates - previousDuplicates;
    previousDuplicates = duplicates;
    // At every moment each message is on one server or the other.
    const QSet<QByteArray> arrived(got.begin(), got.end());
    EXPECT_GE(arrived.size() + server.inboxCount(QStringLiteral("src")), sent.size()) << "after kill " << kill;
    // Keep the trials going: a mailbox emptied early gets a fresh batch.
    if (allArrived() && kill + 1 < kKills) {
      for (int i = 0; i < 50; ++i) {
        sent << numbered(kMessages + 50 * kill + i);
        server.deliver(QStringLiteral("src"), sent.last());
      }
      all = QSet<QByteArray>(sent.begin(), sent.end());
    }
  }
  EXPECT_GE(duplicatesAfterKill.size(), kKills);
  // Let it finish. A message copied by a run that was killed before its QUIT is marked
  // in the register, and a later run deletes it without fetching it again: the POP3
  // mailbox ends empty, the gentle close letting the last run reach its QUIT.
  ASSERT_TRUE(program.start());
  ASSERT_TRUE(pollUntil(allArrived, 120000)) << program.output().toStdString();
  program.signal(SIGTERM);
  ASSERT_TRUE(program.waitForExit(30000));
  const QList<QByteArray> got = received();
  const QSet<QByteArray> arrived(got.begin(), got.end());
  EXPECT_EQ(arrived, all);
  EXPECT_EQ(server.inboxCount(QStringLiteral("src")), 0);
  QStringList perKill;
  for (int d : duplicatesAfterKill) perKill << QString::number(d);
  std::printf("crash test: %d kills, duplicates per kill: %s (total %d of %d messages)\n", int(duplicatesAfterKill.size()),
              qPrintable(perKill.join(QLatin1Char(' '))), int(got.size() - arrived.size()), int(sent.size()));
}

// A POP3 server that trickles a message byte by byte holds a gentle close, but the
// second SIGTERM ends the program within seconds, and nothing of that message is stored.
TEST(Program, ASecondSigtermEndsTheProgramWhileAServerTrickles) {
  DovecotServer server;
  server.addUser(QStringLiteral("dst"), QStringLiteral("pw"));
  ASSERT_TRUE(server.start()) << server.startError().toStdString();
  ScriptedServer pop3({"S:+OK ready", "C:CAPA", "S:-ERR", "C:USER", "S:+OK", "C:PASS", "S:+OK", "C:STAT", "S:+OK 1 40",
                       "C:LIST", "S:+OK", "S:1 40", "S:.", "C:UIDL",
                       "S:+OK 1 uid-1", "C:RETR", "S:+OK", "S:Subject: slow", "S:", "P"});
  ProgramUnderTest program;
  Profile p = profileFor(server, QStringLiteral("src"), QStringLiteral("dst"), QStringLiteral("INBOX"));
  p.pop3Port = pop3.port();
  ASSERT_EQ(program.createProfiles({p}, {{"pw", "pw"}}).size(), 1);
  ASSERT_TRUE(program.start());
  ASSERT_TRUE(pollUntil([&] { return pop3.clientLines().contains(QStringLiteral("RETR 1")); }, 60000))
      << program.output().toStdString();
  program.signal(SIGTERM);
  EXPECT_FALSE(program.waitForExit(2000));  // a gentle close lets the run go on
  program.signal(SIGTERM);
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(program.waitForExit(10000)) << program.output().toStdString();
  std::printf("second SIGTERM to exit: %lld ms\n", static_cast<long long>(clock.elapsed()));
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(server.folderMessages(QStringLiteral("dst"), QStringLiteral("INBOX")).isEmpty());
}

TEST(Program, MovesMailOverTlsOnlyFromAPinnedCertificateAndNamesARefusedOne) {
  TestCertificates certs;
  ASSERT_TRUE(certs.ok()) << certs.error().toStdString();
  const auto issued = certs.issue(QStringLiteral("localhost"), {"DNS:localhost", "IP:127.0.0.1"});
  DovecotServer server;
  for (const char* u : {"starttls", "implicit", "unpinned", "dest"}) server.addUser(QLatin1String(u), QStringLiteral("pw"));
  server.enableTls(issued.certFile, issued.keyFile);
  for (const char* f : {"Via STARTTLS", "Via TLS", "Never"}) server.createFolder(QStringLiteral("dest"), QLatin1String(f));
  ASSERT_TRUE(server.start()) << server.startError().toStdString();
  for (int i = 0; i < 3; ++i)
    for (const char* u : {"starttls", "implicit", "unpinned"}) server.deliver(QLatin1String(u), numbered(300 + i));

  auto secured = [&](const char* pop, const char* folder, qint32 security, const QString& pin) {
    Profile p = profileFor(server, QLatin1String(pop), QStringLiteral("dest"), QLatin1String(folder));
    p.pop3Host = p.imap4Host = QStringLiteral("localhost");
    p.pop3Security = p.imap4Security = security;
    p.pop3Port = security == 2 ? server.pop3sPort() : server.pop3Port();
    p.imap4Port = security == 2 ? server.imapsPort() : server.imapPort();
    p.pop3CertSha256 = p.imap4CertSha256 = pin;
    return p;
  };
  ProgramUnderTest program;
  ASSERT_EQ(program.createProfiles({secured("starttls", "Via STARTTLS", 1, issued.sha256),
                                    secured("implicit", "Via TLS", 2, issued.sha256.toUpper()),
                                    secured("unpinned", "Never", 2, QString())},
                                   {{"pw", "pw"}, {"pw", "pw"}, {"pw", "pw"}})
                .size(),
            3);
  ASSERT_TRUE(program.start());
  ASSERT_TRUE(pollUntil([&] {
    return server.folderMessages(QStringLiteral("dest"), QStringLiteral("Via STARTTLS")).size() == 3 &&
           server.folderMessages(QStringLiteral("dest"), QStringLiteral("Via TLS")).size() == 3 &&
           program.output().contains(issued.sha256);
  }, 60000)) << program.output().toStdString();
  EXPECT_EQ(server.inboxCount(QStringLiteral("unpinned")), 3);
  EXPECT_TRUE(server.folderMessages(QStringLiteral("dest"), QStringLiteral("Never")).isEmpty());
  // The log entry, time-stamped, on standard error: the code's text first, then why.
  const QRegularExpression entry(QStringLiteral(
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - Profile unpinned - IMAP 4 Error : Connection: certificate not trusted "
      "\\(issuer CN=Brivelo Test CA, O=Throw-away, SHA-256 ") + issued.sha256 + QStringLiteral("\\)"));
  EXPECT_TRUE(entry.match(program.output()).hasMatch()) << program.output().toStdString();
  // Every login Dovecot saw was protected by TLS.
  for (const QString& line : server.logText().split(QLatin1Char('\n')))
    if (line.contains(QLatin1String("Login: user="))) {
      EXPECT_TRUE(line.contains(QLatin1String("TLS"))) << line.toStdString();
    }
  program.signal(SIGTERM);
  EXPECT_TRUE(program.waitForExit(60000));
}
