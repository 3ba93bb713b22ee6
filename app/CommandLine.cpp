/*
 * Answers `--help` and `--version` with only a core application, and picks the start mode from the
 * arguments. `requestOf` finds a help or version request, and `StartModeOf` decides between
 * window, headless service and command. `AnswerCommandLine` combines the two: it prints the
 * version directly, or loads the catalogues and prints the translated help or a usage error. It
 * returns an exit code, or nothing when the program should go on to start.
 */
#include "CommandLine.h"

#include "Commands.h"
#include "ProgramFolders.h"
#include "Translation.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace brivelo {

namespace {

enum class Request { None, Help, Version };

// Only the first argument counts, so `brivelo --headless profile list` is not treated as a
// command.
bool isCommand(int argc, char** argv) { return argc > 1 && IsCommandWord(QString::fromLocal8Bit(argv[1])); }

// The first match wins: in `-h --version` the help is answered. These flags are honoured after
// command words too, for example `profile show -h`.
Request requestOf(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Request::Help;
    if (std::strcmp(argv[i], "--version") == 0) return Request::Version;
    // What follows a command's words are its arguments: a profile may be named "-h".
    if (std::strcmp(argv[i], "--") == 0) break;
  }
  return Request::None;
}

// A terminal wants plain line feeds, not the window's CR LF.
void print(QString text, FILE* stream) {
  text.remove(QLatin1Char('\r'));
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
  std::fflush(stream);
}

// "  name   description", the descriptions in one column.
QString row(const QString& name, const QString& description) {
  constexpr int kColumn = 34;
  QString line = QStringLiteral("  ") + name;
  // A name that leaves fewer than two spaces before the column puts its description on the next
  // line, indented to the column. For example, `"  --pop3-security none|starttls|tls"` is 35
  // characters, 35 + 2 > 34, so it wraps, while `"  -h, --help"` (12 characters) is padded to 34.
  if (line.size() + 2 > kColumn) return line + QLatin1Char('\n') + QString(kColumn, QLatin1Char(' ')) + description + QLatin1Char('\n');
  return line.leftJustified(kColumn) + description + QLatin1Char('\n');
}

QString helpText(const QString& name) {
  // The program name is put in by plain replacement of `%s`.
  QString text = _("Usage: %s [--headless]").replace(QLatin1String("%s"), name) + QLatin1Char('\n');
  text += _("  or:  %s COMMAND [ARGUMENT]...").replace(QLatin1String("%s"), name) + QLatin1Char('\n');
  text += _("  or:  %s --help | --version").replace(QLatin1String("%s"), name) + QLatin1Char('\n');
  text += _("Moves mail from POP3 mailboxes into a folder of an IMAP4 account, on a schedule. Started without "
            "options, it opens its window.") + QLatin1Char('\n');
  text += QLatin1Char('\n') + _("Options:") + QLatin1Char('\n');
  text += row(QStringLiteral("    --headless"), _("run the enabled profiles' tasks with no window and no tray, and "
                                                  "with no display; each activity-log line goes to standard error; "
                                                  "SIGTERM closes, SIGHUP reads the profiles again"));
  text += row(QStringLiteral("-h, --help"), _("show this help and exit"));
  text += row(QStringLiteral("    --version"), _("show the version and exit"));
  text += QLatin1Char('\n') + _("Commands:") + QLatin1Char('\n');
  // The verb summaries are stored untranslated (`gettext_noop`) and translated here, in the
  // language selected at this point.
  for (const CommandVerb& verb : CommandVerbs())
    text += row(verb.words.join(QLatin1Char(' ')) + QLatin1Char(' ') + QLatin1String(verb.arguments), _(verb.summary));
  text += QLatin1Char('\n') + _("Profile options (profile add, profile set):") + QLatin1Char('\n');
  // `gettext_noop` only marks these texts for extraction; `_()` on the following line translates
  // them when the help is built.
  const struct { const char* option; const char* description; } options[] = {
      {"--pop3 HOST[:PORT]", gettext_noop("the POP3 server; without a port, 110, or 995 for tls")},
      {"--pop3-user USER", gettext_noop("the POP3 user name")},
      {"--pop3-security none|starttls|tls", gettext_noop("how the POP3 connection is secured")},
      {"--pop3-timeout SECONDS", gettext_noop("how long to wait for a connection (default 60)")},
      {"--pop3-password-stdin", gettext_noop("read the POP3 password from a line of standard input")},
      {"--imap4 HOST[:PORT]", gettext_noop("the IMAP4 server; without a port, 143, or 993 for tls")},
      {"--imap4-user USER", gettext_noop("the IMAP4 user name")},
      {"--imap4-security none|starttls|tls", gettext_noop("how the IMAP4 connection is secured")},
      {"--imap4-password-stdin", gettext_noop("read the IMAP4 password from the next line of standard input")},
      {"--folder FOLDER", gettext_noop("the IMAP4 folder the mail goes to")},
      {"--interval MINUTES", gettext_noop("the minutes between two runs")},
      {"--leave-on-server", gettext_noop("leave the mail on the POP3 server (profile set: yes or no)")},
      {"--only-new", gettext_noop("take only messages not taken before (profile set: yes or no)")},
      {"--disabled", gettext_noop("add the profile disabled (profile add)")},
      {"--name NAME", gettext_noop("give the profile a new name (profile set)")},
  };
  for (const auto& o : options) text += row(QLatin1String(o.option), _(o.description));
  text += QLatin1Char('\n');
  text += _("Passwords are never taken from the arguments: without --pop3-password-stdin and --imap4-password-stdin, "
            "profile add asks for them on the terminal, without echo.") + QLatin1Char('\n');
  text += _("When a copy of the program runs (window or service), a command goes to it and it follows the change at "
            "once; otherwise the command opens the database itself.") + QLatin1Char('\n');
  text += QLatin1Char('\n') + _("Exit status: 0 on success, 1 on failure, 2 on a usage error.") + QLatin1Char('\n');
  return text;
}

}  // namespace

// Command words take precedence. Otherwise `--headless` anywhere among the arguments selects the
// service.
StartMode StartModeOf(int argc, char** argv) {
  if (isCommand(argc, argv)) return StartMode::Command;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--headless") == 0) return StartMode::Headless;
  return StartMode::Window;
}

std::optional<int> AnswerCommandLine(int argc, char** argv) {
  const Request request = requestOf(argc, argv);
  // The service accepts `--headless` alone, so any second argument is an error. A help or version
  // request still wins over that error.
  const bool headlessWithMore = StartModeOf(argc, argv) == StartMode::Headless && argc > 2;
  // Without help, version or extra service arguments, the toolkit gets the remaining arguments
  // when the program starts.
  if (request == Request::None && !headlessWithMore) return std::nullopt;
  if (request == Request::Version) {
    // The version is printed untranslated, so no application object or catalogue is needed for it.
    print(QStringLiteral("Brivelo " BRIVELO_VERSION "\n"), stdout);
    return 0;
  }
  // The help speaks the user's language, so it needs the catalogues, found through the
  // executable's folder; a core application (no window system) gives that folder.
  QCoreApplication core(argc, argv);
  l10n::SetLocaleRoot(LocateProgramFolders(QCoreApplication::applicationDirPath() + QLatin1Char('/')).readOnly);
  l10n::SelectLanguage(QString());
  const QString name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
  if (request == Request::None) {
    // --headless stands alone: the service takes no other argument.
    const QString extra = QString::fromLocal8Bit(argv[std::strcmp(argv[1], "--headless") == 0 ? 2 : 1]);
    print(name + QStringLiteral(": ") + FormatText(_("unexpected argument '%s'"), {extra}) + QLatin1Char('\n') +
              FormatText(_("Try '%s --help' for more information."), {name}) + QLatin1Char('\n'),
          stderr);
    // Exit status 2 is the usage-error code the help announces.
    return 2;
  }
  print(helpText(name), stdout);
  return 0;
}

}  // namespace brivelo
