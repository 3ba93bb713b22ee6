// The activity log on the Logs page: one time-stamped line per failure a transfer task
// reports, newest first; lives in memory only, and is saved only on request. Each line
// also goes to standard error as it is added.
#pragma once

#include <QString>
#include <QStringList>

class QPlainTextEdit;

namespace brivelo {

class ActivityLog {
 public:
  explicit ActivityLog(QPlainTextEdit* memo) : memo_(memo) {}

  // "yyyy-mm-dd hh:mm:ss - profile - message" as the new first line, and to standard
  // error. Main thread only.
  void AddLogLine(const QString& profile, const QString& message);
  // The same line to standard error only (no window to show it); returns the line.
  static QString WriteLine(const QString& profile, const QString& message);
  void clear();
  QStringList lines() const;  // newest first

  // Writes `lines` in order, each ended by CR LF, as Latin-1, replacing the file.
  // False with the system's error text in *error when the file cannot be written.
  static bool saveLines(const QStringList& lines, const QString& path, QString* error);

 private:
  QPlainTextEdit* memo_;
};

}  // namespace brivelo
