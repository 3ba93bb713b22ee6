// The real program running with no one watching: the service with no display, the
// commands with and without a running copy (each against a real database and a real
// Dovecot), a self-signed certificate pinned from the command line, and the window
// started in the tray (under Xvfb with a real tray host, and with none).
#include "DovecotServer.h"
#include "ProgramUnderTest.h"
#include "TestCertificates.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

using namespace brivelo;
using namespace brivelo::test;

namespace {

// Each i gives its own Message-ID, so folder contents compared as sets tell messages apart.
QByteArray message(int i) {
  return "Message-ID: <" + QByteArray::number(i) + "@unattended.example.org>\r\nSubject: number " +
         QByteArray::number(i) + "\r\n\r\nbody " + QByteArray::number(i) + "\r\n";
}

// Interval 0, delete-after-fetch and get-only-new, always into the IMAP4 account's INBOX; only the
// name and the two logins vary.
Profile profileFor(const DovecotServer& server, const QString& name, const QString& pop, const QString& imap) {
  Profile p;
  p.accountName = name;
  p.accountActive = 1;
  p.accountCheckInterval = 0;
  p.pop3Host = p.imap4Host = QStringLiteral("127.0.0.1");
  p.pop3Port = server.pop3Port();
  p.imap4Port = server.imapPort();
  p.pop3Login = pop;
  p.imap4Login = imap;
  p.imap4DestFolder = QStringLiteral("INBOX");
  p.pop3Timeout = 10;
  p.pop3LeaveMailOnServer = 0;
  p.pop3GetOnlyNew = 1;
  return p;
}

// What a failed command printed, for the assertion's message.
std::string shown(const ProgramUnderTest::Run& r) {
  // Exit code and both output streams in one string, so a failed expectation shows everything the
  // command printed.
  return "exit " + std::to_string(r.exitCode) + "\nout: " + r.out.toStdString() + "\nerr: " + r.err.toStdString();
}

// Commands, once handed to a copy that runs and once run on their own.
class Commands : public ::testing::TestWithParam<bool> {};

}  // namespace

// Broken's POP3 password is "wrong", so it fails on every run while Good moves its three messages.
TEST(Headless, MovesMailWithNoDisplayLogsToStandardErrorAndEndsOnSigterm) {
  DovecotServer server;
  for (const char* u : {"src", "dst", "other"}) server.addUser(QLatin1String(u), QStringLiteral("pw"));
  ASSERT_TRUE(server.start()) << server.startError().toStdString();
  for (int i = 0; i < 3; ++i) server.deliver(QStringLiteral("src"), message(i));
  ProgramUnderTest program;
  const QList<qint32> ids =
      program.createProfiles({profileFor(server, QStringLiteral("Good"), QStringLiteral("src"), QStringLiteral("dst")),
                              profileFor(server, QStringLiteral("Broken"), QStringLiteral("other"), QStringLiteral("dst"))},
                             {{"pw", "pw"}, {"wrong", "pw"}});
  ASSERT_EQ(ids.size(), 2);
  // Broken worked before its password changed: once it has failed twice, one line says so.
  RunRecord worked;
  // An hour in the past, so this record comes before every run of this start; its other fields
  // keep RunRecord's defaults.
  worked.accountId = ids[1];
  worked.startedMs = worked.endedMs = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
  program.addRunRecords({worked});
  // Set to empty values, so --headless must come up with no display and no platform named.
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) program.setEnv(QLatin1String(variable), QString());
  ASSERT_TRUE(program.start({QStringLiteral("--headless")}));
  ASSERT_TRUE(pollUntil([&] { return server.folderMessages(QStringLiteral("dst"), QStringLiteral("INBOX")).size() == 3; }, 60000))
      << program.output().toStdString();
  // The failing profile's log line, with its time, on standard error.
  const QRegularExpression logLine(QStringLiteral("(^|\\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - Broken - \\S"));
  // The pattern is anchored at the start of the output or after a newline, so a match is a whole
  // entry beginning with its timestamp.
  ASSERT_TRUE(pollUntil([&] { return program.output().contains(logLine); }, 60000)) << program.output().toStdString();
  const QRegularExpression failure(QStringLiteral(" - Broken - POP3 Error : "));
  const QRegularExpression notice(QStringLiteral(" - Broken - Two checks in a row failed: POP3 Error : "));
  // After at least five failures, the two-in-a-row notice must still appear exactly once: further
  // failures do not repeat it.
  ASSERT_TRUE(pollUntil([&] { return program.output().count(failure) >= 5; }, 60000)) << program.output().toStdString();
  EXPECT_EQ(program.output().count(notice), 1) << program.output().toStdString();

  // The same single-instance guard as the window's.
  const auto second = program.run({QStringLiteral("--headless")});
  // The first copy is still running here, so this second one must refuse and end with status 1.
  EXPECT_EQ(second.exitCode, 1) << shown(second);
  EXPECT_TRUE(second.err.contains(QStringLiteral("already running"))) << shown(second);

  program.signal(SIGTERM);
  ASSERT_TRUE(program.waitForExit(60000)) << program.output().toStdString();
  EXPECT_EQ(program.exitCode(), 0) << program.output().toStdString();
}

// Runs twice: with copyRuns the commands are handed to a headless copy, otherwise each command
// does the work itself.
TEST_P(Commands, ManageProfilesAndMoveMailWithAPasswordFromStandardInput) {
  const bool copyRuns = GetParam();
  // Quote, backslash and blank: they must reach the server as typed.
  const QString password = QStringLiteral("pa \"ss\\ word");
  DovecotServer server;
  server.addUser(QStringLiteral("src"), password);
  server.addUser(QStringLiteral("dst"), QStringLiteral("pw"));
  server.createFolder(QStringLiteral("dst"), QStringLiteral("Archiv 2026"));
  ASSERT_TRUE(server.start()) << server.startError().toStdString();
  for (int i = 0; i < 2; ++i) server.deliver(QStringLiteral("src"), message(i));
  ProgramUnderTest program;
  // With no profiles this only makes an empty database for the commands to use.
  ASSERT_TRUE(program.createProfiles({}, {}).isEmpty());  // an empty database
  if (copyRuns) {
    // The copy is ready for commands once its socket file exists in the runtime folder, so the
    // commands below are not started before that.
    program.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QString());
    ASSERT_TRUE(program.start({QStringLiteral("--headless")}));
    ASSERT_TRUE(pollUntil([&] { return QFile::exists(program.folder() + QStringLiteral("/runtime/Brivelo.socket")); }, 60000))
        << program.output().toStdString();
  }
  const QString pop3 = QStringLiteral("127.0.0.1:%1").arg(server.pop3Port());
  const QString imap4 = QStringLiteral("127.0.0.1:%1").arg(server.imapPort());
  // Both "--imap4-security=none" and the split "--pop3-security none" form are used, so both
  // option spellings are read.
  const QStringList add = {"profile", "add", "Home", "--pop3", pop3, "--pop3-user", "src", "--pop3-security", "none",
                           "--imap4", imap4, "--imap4-user", "dst", "--imap4-security=none", "--folder", "Archiv 2026",
                           // A long interval: only `check` starts a run in time.
                           "--interval", "600", "--pop3-password-stdin", "--imap4-password-stdin"};
  // Read from standard input one line per option, in the order of the two flags: first the POP3
  // password, then the IMAP4 one.
  const QByteArray passwords = password.toUtf8() + "\npw\n";

  // Refused before anything is stored: usage errors 2, bad values 1.
  const struct { QStringList arguments; int exitCode; const char* says; } refused[] = {
      {{"profile", "add", "X", "--pop3", pop3}, 2, "--pop3-user"},
      {{"profile", "frob"}, 2, "unknown command"},
      {{"profile", "show"}, 2, "needs more arguments"},
      {{"profile", "list", "--colour"}, 2, "--colour"},
      {{"profile", "test", "Home", "--trust-pop3", "12ab"}, 2, "SHA-256"},
      {QStringList(add).replaceInStrings(QStringLiteral("600"), QStringLiteral("-1")), 1, "--interval"},
      {QStringList(add).replaceInStrings(QRegularExpression(QStringLiteral(":\\d+$")), QStringLiteral(":99999")), 1, "--pop3"},
      {QStringList(add).replaceInStrings(QStringLiteral("none"), QStringLiteral("maybe")), 1, "--pop3-security"},
      {QStringList(add).replaceInStrings(QStringLiteral("Home"), QStringLiteral(" ")), 1, "empty"},
      {{"profile", "show", "Nobody"}, 1, "Nobody"},
  };
  // replaceInStrings edits every matching argument: the port pattern sets both host:port values to
  // 99999, and "none" becomes "maybe" in both security options; the expected text still names the
  // POP3 option. Each refused command must print nothing on standard output.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.arguments.join(QLatin1Char(' ')).toStdString());
    const auto result = program.run(r.arguments, passwords);
    EXPECT_EQ(result.exitCode, r.exitCode) << shown(result);
    EXPECT_TRUE(result.err.contains(QLatin1String(r.says))) << shown(result);
    EXPECT_TRUE(result.out.isEmpty()) << shown(result);
  }
  // An empty JSON array after all refusals shows that none of them stored a profile.
  auto listed = program.run({"profile", "list", "--json"});
  ASSERT_EQ(listed.exitCode, 0) << shown(listed);
  EXPECT_TRUE(QJsonDocument::fromJson(listed.out.toUtf8()).array().isEmpty()) << shown(listed);

  auto r = program.run(add, passwords);
  ASSERT_EQ(r.exitCode, 0) << shown(r);
  // The same arguments again: the name Home now exists, so the second add must fail with status 1.
  r = program.run(add, passwords);
  EXPECT_EQ(r.exitCode, 1) << shown(r);  // the name is taken
  r = program.run({"profile", "set", "Home", "--only-new", "yes", "--pop3-timeout", "20"});
  EXPECT_EQ(r.exitCode, 0) << shown(r);

  // list and show: the settings, never a password.
  listed = program.run({"profile", "list"});
  // One tab-separated line: name, state, interval, POP3 user@host:port, IMAP4 user@host:port,
  // folder.
  EXPECT_EQ(listed.out, QStringLiteral("Home\tenabled\tevery 600 min\tpop3 src@%1\timap4 dst@%2\tArchiv 2026\n").arg(pop3, imap4))
      << shown(listed);
  const auto json = program.run({"profile", "show", "Home", "--json"});
  const QJsonObject shownProfile = QJsonDocument::fromJson(json.out.toUtf8()).object();
  EXPECT_EQ(shownProfile.value(QStringLiteral("name")).toString(), QStringLiteral("Home")) << shown(json);
  EXPECT_EQ(shownProfile.value(QStringLiteral("pop3")).toObject().value(QStringLiteral("timeout")).toInt(), 20);
  EXPECT_TRUE(shownProfile.value(QStringLiteral("pop3")).toObject().value(QStringLiteral("onlyNew")).toBool());
  EXPECT_EQ(shownProfile.value(QStringLiteral("imap4")).toObject().value(QStringLiteral("folder")).toString(),
            QStringLiteral("Archiv 2026"));
  // Neither the POP3 password's backslash fragment nor the quoted IMAP4 password may appear in any
  // of the three outputs.
  for (const auto& out : {listed.out, json.out, program.run({"profile", "show", "Home"}).out})
    EXPECT_FALSE(out.contains(QStringLiteral("ss\\ word")) || out.contains(QStringLiteral("\"pw\""))) << out.toStdString();

  // The servers, as the editor and the tasks reach them.
  r = program.run({"profile", "folders", "Home"});
  EXPECT_EQ(r.exitCode, 0) << shown(r);
  EXPECT_TRUE(r.out.split(QLatin1Char('\n')).contains(QStringLiteral("Archiv 2026"))) << shown(r);
  // Both servers must report a login, hence exactly two ": logged in" lines, and the destination
  // folder must be selectable.
  r = program.run({"profile", "test", "Home"});
  EXPECT_EQ(r.exitCode, 0) << shown(r);
  EXPECT_EQ(r.out.count(QStringLiteral(": logged in")), 2) << shown(r);
  EXPECT_TRUE(r.out.contains(QStringLiteral("IMAP4 folder \"Archiv 2026\": selected"))) << shown(r);

  // A run now: in the running copy, or here.
  r = program.run({"check", "Home"});
  // With a running copy the command may return before the run ends, so the folder is polled rather
  // than read once.
  EXPECT_EQ(r.exitCode, 0) << shown(r);
  EXPECT_TRUE(pollUntil([&] { return server.folderMessages(QStringLiteral("dst"), QStringLiteral("Archiv 2026")).size() == 2; }, 60000))
      << shown(r) << program.output().toStdString();

  // Disabled, a profile has no run; removed, it is gone.
  EXPECT_EQ(program.run({"profile", "disable", "Home"}).exitCode, 0);
  r = program.run({"check"});
  // The only profile is disabled, so a check without a name finds nothing to run and ends with
  // status 1.
  EXPECT_EQ(r.exitCode, 1) << shown(r);
  EXPECT_TRUE(program.run({"profile", "list"}).out.startsWith(QStringLiteral("Home\tdisabled\t")));
  EXPECT_EQ(program.run({"profile", "enable", "Home"}).exitCode, 0);
  EXPECT_EQ(program.run({"profile", "remove", "Home"}).exitCode, 0);
  // After removal the list prints nothing, not even a newline.
  EXPECT_EQ(program.run({"profile", "list"}).out, QString());
  if (copyRuns) {
    program.signal(SIGTERM);
    ASSERT_TRUE(program.waitForExit(60000)) << program.output().toStdString();
    EXPECT_EQ(program.exitCode(), 0);
  }
}

// Names the two instances after the parameter, so a failure says which way the commands ran.
INSTANTIATE_TEST_SUITE_P(Unattended, Commands, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithARunningCopy" : "OnTheirOwn"; });

// The certificate comes from a throw-away authority the program does not trust, so it is refused
// until its fingerprint is pinned.
TEST(Commands, TestRefusesASelfSignedCertificateThenPinsIt) {
  TestCertificates authority;
  ASSERT_TRUE(authority.ok()) << authority.error().toStdString();
  const TestCertificates::Issued issued = authority.issue(QStringLiteral("localhost"), {QStringLiteral("IP:127.0.0.1")});
  DovecotServer server;
  server.enableTls(issued.certFile, issued.keyFile);
  server.addUser(QStringLiteral("src"), QStringLiteral("pw"));
  server.addUser(QStringLiteral("dst"), QStringLiteral("pw"));
  ASSERT_TRUE(server.start()) << server.startError().toStdString();
  server.deliver(QStringLiteral("src"), message(1));
  ProgramUnderTest program;
  ASSERT_TRUE(program.createProfiles({}, {}).isEmpty());
  auto r = program.run({"profile", "add", "Self-hosted", "--pop3", QStringLiteral("127.0.0.1:%1").arg(server.pop3sPort()),
                        "--pop3-user", "src", "--pop3-security", "tls", "--imap4", "127.0.0.1", "--imap4-user", "dst",
                        "--imap4-security", "starttls", "--folder", "INBOX", "--interval", "600", "--pop3-password-stdin",
                        "--imap4-password-stdin"},
                       "pw\npw\n");
  // The POP3 side uses implicit TLS on the server's POP3S port, the IMAP4 side STARTTLS.
  ASSERT_EQ(r.exitCode, 0) << shown(r);
  // The IMAP4 port was left out: STARTTLS takes the usual one. Point it at the test server.
  r = program.run({"profile", "set", "Self-hosted", "--imap4", QStringLiteral("127.0.0.1:%1").arg(server.imapPort())});
  ASSERT_EQ(r.exitCode, 0) << shown(r);

  r = program.run({"profile", "test", "Self-hosted"});
  // Both servers present the same certificate, so its fingerprint is printed twice, and standard
  // error suggests the exact --trust-pop3 option to pin it.
  EXPECT_EQ(r.exitCode, 1) << shown(r);
  EXPECT_EQ(r.out.count(QStringLiteral("SHA-256: ") + issued.sha256), 2) << shown(r);
  EXPECT_TRUE(r.out.contains(QStringLiteral("Issuer: "))) << shown(r);
  EXPECT_TRUE(r.err.contains(QStringLiteral("--trust-pop3 ") + issued.sha256)) << shown(r);
  EXPECT_TRUE(program.run({"profile", "folders", "Self-hosted"}).err.contains(issued.sha256));
  // A pin for another certificate is refused, and nothing is kept.
  r = program.run({"profile", "test", "Self-hosted", "--trust-pop3", QString(64, QLatin1Char('a'))});
  EXPECT_EQ(r.exitCode, 1) << shown(r);
  EXPECT_FALSE(r.out.contains(QStringLiteral("trusted from now on"))) << shown(r);

  // With colons, as other tools print it.
  QString withColons;
  // Two hex digits per group, in capitals, joined by colons: a fingerprint starting "ab12" becomes
  // "AB:12:…", 32 groups in all.
  for (int i = 0; i < 64; i += 2) withColons += (i ? QStringLiteral(":") : QString()) + issued.sha256.mid(i, 2).toUpper();
  r = program.run({"profile", "test", "Self-hosted", "--trust-pop3", withColons, "--trust-imap4", issued.sha256});
  EXPECT_EQ(r.exitCode, 0) << shown(r);
  EXPECT_EQ(r.out.count(QStringLiteral("trusted from now on")), 2) << shown(r);
  const QJsonObject shownProfile =
      QJsonDocument::fromJson(program.run({"profile", "show", "Self-hosted", "--json"}).out.toUtf8()).object();
  // The colon form given for POP3 is stored in the same form as issued.sha256.
  EXPECT_EQ(shownProfile.value(QStringLiteral("pop3")).toObject().value(QStringLiteral("trustedCertificate")).toString(),
            issued.sha256);
  r = program.run({"check"});
  EXPECT_EQ(r.exitCode, 0) << shown(r);
  // Read once, with no polling: with no running copy, check returns only after its run has moved
  // the message.
  EXPECT_EQ(server.folderMessages(QStringLiteral("dst"), QStringLiteral("INBOX")).size(), 1) << shown(r);
}

namespace {

// A private X server; and, when asked, a real tray host in it.
class XSession {
 public:
  // -displayfd 1 makes Xvfb write its display number to standard output once it accepts clients;
  // any early return leaves display_ empty, which the test asserts on.
  explicit XSession(bool withTray) {
    xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                         QStringLiteral("1024x768x24")});
    if (!xvfb_.waitForStarted(10000)) return;
    QDeadlineTimer deadline(30000);
    QByteArray number;
    // It prints its display number once it is ready, which on a busy machine takes a while.
    while (!number.endsWith('\n') && !deadline.hasExpired() && xvfb_.state() == QProcess::Running) {
      xvfb_.waitForReadyRead(500);
      number += xvfb_.readAll();
    }
    if (!number.endsWith('\n')) return;
    // The number line, for example "5\n", becomes ":5", the form DISPLAY takes.
    display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    if (!withTray) return;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    tray_.setProcessEnvironment(env);
    tray_.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
    // Up once it owns the tray selection, which its docking window shows.
    trayReady_ = tray_.waitForStarted(10000) && pollUntil([&] {
      QProcess probe;
      probe.setProcessEnvironment(env);
      probe.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
      return probe.waitForFinished(10000) && probe.readAllStandardOutput().contains("\"panel\"");
    }, 30000);
  }
  // The tray host is stopped before the X server it draws on; a process that ignores terminate is
  // killed after ten seconds.
  ~XSession() {
    for (QProcess* p : {&tray_, &xvfb_}) {
      p->terminate();
      if (!p->waitForFinished(10000)) p->kill();
      p->waitForFinished(10000);
    }
  }
  QString display() const { return display_; }
  bool trayReady() const { return trayReady_; }

 private:
  QProcess xvfb_;
  QProcess tray_;
  QString display_;
  bool trayReady_ = false;
};

}  // namespace

// Started in the tray (or, with no tray, minimised and never activated), the window
// moves mail at once; a second start brings it forward instead of showing a box that
// waits for a click; SIGTERM ends it.
TEST(Window, StartedInTheTrayMovesMailAndEndsOnSigterm) {
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
    GTEST_SKIP() << "Xvfb and trayer are needed (scripts/install-deps.sh)";
  for (const bool withTray : {true, false}) {
    SCOPED_TRACE(withTray ? "with a tray host" : "with no tray host");
    // A fresh X server for each pass, torn down at the end of the iteration.
    XSession x(withTray);
    ASSERT_FALSE(x.display().isEmpty());
    // Must equal withTray: in the pass without a tray host, no tray may exist.
    ASSERT_EQ(x.trayReady(), withTray);
    DovecotServer server;
    server.addUser(QStringLiteral("src"), QStringLiteral("pw"));
    server.addUser(QStringLiteral("dst"), QStringLiteral("pw"));
    ASSERT_TRUE(server.start()) << server.startError().toStdString();
    for (int i = 0; i < 4; ++i) server.deliver(QStringLiteral("src"), message(i));
    ProgramUnderTest program;
    ASSERT_EQ(program.createProfiles({profileFor(server, QStringLiteral("Tray"), QStringLiteral("src"), QStringLiteral("dst"))},
                                     {{"pw", "pw"}})
                  .size(),
              1);
    // Makes the window start minimised, to the tray when one exists.
    program.writeSettings(QStringLiteral("RunMinimized=1"));
    program.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setEnv(QStringLiteral("DISPLAY"), x.display());
    program.setEnv(QStringLiteral("WAYLAND_DISPLAY"), QString());
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(pollUntil([&] { return server.folderMessages(QStringLiteral("dst"), QStringLiteral("INBOX")).size() == 4; }, 60000))
        << program.output().toStdString();

    // A second start with no arguments, given 60 seconds: exit 0 shows it handed over to the first
    // copy and ended instead of waiting.
    const auto second = program.run({}, QByteArray(), 60000);
    EXPECT_EQ(second.exitCode, 0) << shown(second);

    // The window copy must end on SIGTERM with status 0, as the headless one does.
    program.signal(SIGTERM);
    ASSERT_TRUE(program.waitForExit(60000)) << program.output().toStdString();
    EXPECT_EQ(program.exitCode(), 0) << program.output().toStdString();
  }
}
