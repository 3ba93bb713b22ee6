#include "SessionAutostart.h"

#include "ProgramFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace brivelo::autostart {

namespace {

// Characters that make an Exec argument need double quotes.
const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

// `text` as a desktop entry string value, with its escapes.
QString stringValue(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
    else if (c == QLatin1Char('\t')) out += QStringLiteral("\\t");
    else if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
    else out += c;
  }
  return out;
}

// The comment speaks the desktop's language, as the menu entry does. TryExec lets the
// session skip the entry once the program has been removed.
QString entryText(const QString& executable) {
  return QStringLiteral("[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Brivelo\n"
                        "Name[de]=Brivelo\n"
                        "Name[fr]=Brivelo\n"
                        "Comment=Moves mail from POP3 mailboxes into an IMAP4 folder on a schedule\n"
                        "Comment[de]=Verschiebt E-Mails nach Zeitplan aus POP3-Postfächern in einen IMAP4-Ordner\n"
                        "Comment[fr]=Déplace le courrier de boîtes POP3 vers un dossier IMAP4, à intervalles réguliers\n"
                        "TryExec=%1\n"
                        "Exec=%2\n"
                        "Icon=" BRIVELO_APP_ID "\n"
                        "Terminal=false\n"
                        "X-GNOME-Autostart-enabled=true\n")
      .arg(stringValue(executable), ExecArgument(executable));
}

}  // namespace

QString EntryPath() {
  const QString config = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
  return QDir(config).filePath(QStringLiteral("autostart/" BRIVELO_APP_ID ".desktop"));
}

bool IsEnabled() {
  QFile file(EntryPath());
  if (!file.exists()) return false;
  if (!file.open(QIODevice::ReadOnly)) return true;  // there, though we cannot read it: the session will
  bool inMainGroup = false;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    if (line.startsWith('[')) inMainGroup = line == "[Desktop Entry]";
    else if (inMainGroup && line.startsWith("Hidden") && line.mid(6).trimmed().startsWith('='))
      return line.mid(line.indexOf('=') + 1).trimmed() != "true";
  }
  return true;
}

QString ExecArgument(const QString& executable) {
  QString arg = executable;
  if (std::any_of(arg.cbegin(), arg.cend(), [](QChar c) { return kReserved.contains(c); })) {
    QString quoted;
    for (QChar c : arg) {
      if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
        quoted += QLatin1Char('\\');
      quoted += c;
    }
    arg = QLatin1Char('"') + quoted + QLatin1Char('"');
  }
  arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
  // The value is a desktop entry string as well, with escapes of its own.
  return stringValue(arg);
}

bool Enable(const QString& executable, QString* error) {
  const QString path = EntryPath();
  if (!QDir().mkpath(QFileInfo(path).path())) {
    *error = QFileInfo(path).path();
    return false;
  }
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(entryText(executable).toUtf8()) >= 0 && file.commit()) return true;
  *error = path + QStringLiteral(": ") + file.errorString();
  return false;
}

bool Disable(QString* error) {
  QFile file(EntryPath());
  if (!file.exists() || file.remove()) return true;
  *error = file.fileName() + QStringLiteral(": ") + file.errorString();
  return false;
}

}  // namespace brivelo::autostart
