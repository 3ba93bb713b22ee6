// How the real program starts: --help and --version answer on standard output and end,
// with no window system to talk to, while another copy runs, and without making a
// database; a SIGTERM during the start-up closes the program once it is up.
#include "ProgramUnderTest.h"
#include "U_doubledem.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

using namespace brivelo;
using namespace brivelo::test;

TEST(CommandLine, HelpAndVersionAnswerWithoutWindowOrDatabase) {
  // The help: usage lines, options and commands, in the user's language (help2man makes
  // the manual page of it); here its first lines and one line of each part.
  const QStringList english = {QStringLiteral("Usage: brivelo [--headless]\n"
                                              "  or:  brivelo COMMAND [ARGUMENT]...\n"
                                              "  or:  brivelo --help | --version\n"
                                              "Moves mail from POP3 mailboxes into a folder of an IMAP4 account, on a "
                                              "schedule. Started without options, it opens its window.\n\nOptions:\n"),
                               QStringLiteral("\n  -h, --help                      show this help and exit\n"),
                               QStringLiteral("\nCommands:\n  profile list [--json]           list the profiles"),
                               QStringLiteral("\n  check [NAME]                    start a run now"),
                               QStringLiteral("\n  --pop3-password-stdin           read the POP3 password"),
                               QStringLiteral("\nExit status: 0 on success, 1 on failure, 2 on a usage error.\n")};
  const struct { QStringList arguments; const char* lang; QStringList expected; } rows[] = {
      {{"--version"}, "en_US.UTF-8", {QStringLiteral("Brivelo " BRIVELO_VERSION "\n")}},
      {{"--help"}, "en_US.UTF-8", english},
      {{"-platform", "offscreen", "-h"}, "C", english},
      {{"--help"}, "de_DE.UTF-8",
       {QStringLiteral("Aufruf: brivelo [--headless]\n  oder: brivelo BEFEHL [ARGUMENT]...\n"),
        QStringLiteral("\n  -h, --help                      diese Hilfe anzeigen und beenden\n"),
        QStringLiteral("\nBefehle:\n")}},
      {{"--help", "--version"}, "fr_FR.UTF-8", {QStringLiteral("Utilisation : brivelo [--headless]\n"), QStringLiteral("\nCommandes :\n")}},
  };
  // Another copy of this user runs: the answers do not care.
  SingleInstanceGuard running;
  ASSERT_FALSE(running.alreadyRunning());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.arguments.join(' ').toStdString() + " " + r.lang);
    ProgramUnderTest program;
    program.setEnv(QStringLiteral("XDG_RUNTIME_DIR"), qEnvironmentVariable("XDG_RUNTIME_DIR"));
    program.setEnv(QStringLiteral("LANG"), QString::fromLatin1(r.lang));
    // A window would need a display, and there is none.
    program.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setEnv(QStringLiteral("DISPLAY"), QString());
    program.setEnv(QStringLiteral("WAYLAND_DISPLAY"), QString());
    ASSERT_TRUE(program.start(r.arguments));
    ASSERT_TRUE(program.waitForExit(30000));
    EXPECT_EQ(program.exitCode(), 0);
    const QString output = program.output();
    EXPECT_TRUE(output.startsWith(r.expected.first())) << output.toStdString();
    for (const QString& part : r.expected) EXPECT_TRUE(output.contains(part)) << part.toStdString();
    EXPECT_FALSE(QFile::exists(program.folder() + QStringLiteral("/app/Brivelo.fdb")));
  }
}

namespace {

// True when the program has opened its single-instance lock, which it does after it began
// to hold the signals back.
bool openedLock(qint64 pid) {
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
  for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
    if (QFile::symLinkTarget(fds.filePath(fd)).endsWith(QLatin1String("/Brivelo.lock"))) return true;
  return false;
}

// True when the program, past its first steps, keeps SIGTERM pending: its signal mask, as
// the kernel shows it.
bool holdsSigterm(qint64 pid) {
  if (!openedLock(pid)) return false;
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("SigBlk:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

}  // namespace

TEST(Start, SigtermDuringStartUpClosesTheProgramOnceItIsUp) {
  ProgramUnderTest program;
  ASSERT_TRUE(program.start());
  // Sent while the splash is up, before the database is open.
  QDeadlineTimer deadline(30000);
  while (program.running() && !holdsSigterm(program.pid()) && !deadline.hasExpired()) QThread::msleep(5);
  ASSERT_TRUE(holdsSigterm(program.pid())) << program.output().toStdString();
  EXPECT_FALSE(QFile::exists(program.folder() + QStringLiteral("/app/Brivelo.fdb")));
  program.signal(SIGTERM);
  ASSERT_TRUE(program.waitForExit(120000)) << program.output().toStdString();
  EXPECT_EQ(program.exitCode(), 0) << program.output().toStdString();
  // It came up (its database made) before it closed.
  EXPECT_TRUE(QFile::exists(program.folder() + QStringLiteral("/app/Brivelo.fdb")));
}
