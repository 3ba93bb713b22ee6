// --help and --version of the real program answer on standard output and end, with no
// window system to talk to, while another copy runs, and without making a database.
#include "ProgramUnderTest.h"
#include "U_doubledem.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace brivelo;
using namespace brivelo::test;

TEST(CommandLine, HelpAndVersionAnswerWithoutWindowOrDatabase) {
  const QString help =
      QStringLiteral("Usage: brivelo [--help | --version]\n"
                     "Moves mail from POP3 mailboxes into a folder of an IMAP4 account, on a schedule. Started without "
                     "options, it opens its window.\n\n"
                     "  --help      show this help and exit\n"
                     "  --version   show the version and exit\n");
  const struct { QStringList arguments; const char* lang; QString expected; } rows[] = {
      {{"--version"}, "en_US.UTF-8", QStringLiteral("Brivelo " BRIVELO_VERSION "\n")},
      {{"--help"}, "en_US.UTF-8", help},
      {{"-platform", "offscreen", "-h"}, "C", help},
      {{"--help"}, "de_DE.UTF-8",
       QStringLiteral("Aufruf: brivelo [--help | --version]\n"
                      "Verschiebt E-Mails nach Zeitplan aus POP3-Postfächern in einen Ordner eines IMAP4-Kontos. "
                      "Ohne Optionen gestartet, öffnet es sein Fenster.\n\n"
                      "  --help      diese Hilfe anzeigen und beenden\n"
                      "  --version   die Version anzeigen und beenden\n")},
      {{"--help", "--version"}, "fr_FR.UTF-8", QString()},  // French help: checked below by its first line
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
    if (r.expected.isNull()) EXPECT_TRUE(program.output().startsWith(QStringLiteral("Utilisation : brivelo [--help | --version]\n")))
        << program.output().toStdString();
    else EXPECT_EQ(program.output(), r.expected);
    EXPECT_FALSE(QFile::exists(program.folder() + QStringLiteral("/app/Brivelo.fdb")));
  }
}
