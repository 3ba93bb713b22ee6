#include "ActivityLog.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>

namespace brivelo {

QString ActivityLog::WriteLine(const QString& profile, const QString& message) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  QString line = stamp + QStringLiteral(" - ") + profile + QStringLiteral(" - ") + message;
  // One entry is one line: a line break inside a name or text would split it.
  line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
  line.replace(QLatin1Char('\r'), QLatin1Char(' '));
  // Also for whoever started the program from a terminal or as a user service.
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  std::fflush(stderr);
  return line;
}

void ActivityLog::AddLogLine(const QString& profile, const QString& message) {
  const QString line = WriteLine(profile, message);
  QTextCursor cursor(memo_->document());
  cursor.movePosition(QTextCursor::Start);
  cursor.insertText(memo_->document()->isEmpty() ? line : line + QLatin1Char('\n'));
}

void ActivityLog::clear() { memo_->clear(); }

QStringList ActivityLog::lines() const {
  if (memo_->document()->isEmpty()) return {};
  return memo_->toPlainText().split(QLatin1Char('\n'));
}

bool ActivityLog::saveLines(const QStringList& lines, const QString& path, QString* error) {
  QByteArray bytes;
  // The system's code page here is UTF-8, as the database texts already assume: every
  // character survives. Lines end in CR LF.
  for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace brivelo
