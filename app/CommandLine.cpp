#include "CommandLine.h"

#include "ProgramFolders.h"
#include "Translation.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace brivelo {

namespace {

enum class Request { None, Help, Version };

Request requestOf(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Request::Help;
    if (std::strcmp(argv[i], "--version") == 0) return Request::Version;
  }
  return Request::None;
}

// A terminal wants plain line feeds, not the window's CR LF.
void print(QString text) {
  text.remove(QLatin1Char('\r'));
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  std::fflush(stdout);
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, char** argv) {
  const Request request = requestOf(argc, argv);
  if (request == Request::None) return std::nullopt;
  if (request == Request::Version) {
    print(QStringLiteral("Brivelo " BRIVELO_VERSION "\n"));
    return 0;
  }
  // The help speaks the user's language, so it needs the catalogues, found through the
  // executable's folder; a core application (no window system) gives that folder.
  QCoreApplication core(argc, argv);
  l10n::SetLocaleRoot(LocateProgramFolders(QCoreApplication::applicationDirPath() + QLatin1Char('/')).readOnly);
  l10n::SelectLanguage(QString());
  const QString name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
  QString text = _("Usage: %s [--help | --version]").replace(QLatin1String("%s"), name) + QLatin1Char('\n');
  text += _("Moves mail from POP3 mailboxes into a folder of an IMAP4 account, on a schedule. Started without "
            "options, it opens its window.") + QLatin1Char('\n');
  text += QLatin1Char('\n');
  text += QStringLiteral("  --help      ") + _("show this help and exit") + QLatin1Char('\n');
  text += QStringLiteral("  --version   ") + _("show the version and exit") + QLatin1Char('\n');
  print(text);
  return 0;
}

}  // namespace brivelo
