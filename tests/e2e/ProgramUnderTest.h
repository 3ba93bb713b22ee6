// The real program, started from a folder of its own with a database of profiles made
// for it, its settings and locks kept private, on the offscreen platform.
#pragma once

#include "Profile.h"
#include "RunRecords.h"
#include "TempFolder.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <functional>

namespace brivelo::test {

// Looks at `condition` every 50 ms, sleeping between, while the program under test works
// in its own process; false when `ms` passed first.
inline bool pollUntil(const std::function<bool()>& condition, int ms) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  return true;
}

class ProgramUnderTest {
 public:
  ProgramUnderTest();
  ~ProgramUnderTest();

  // Creates the database (as the program's first start would) and saves the profiles,
  // passwords given in clear; returns the ids the store chose.
  QList<qint32> createProfiles(QList<Profile> profiles, const QList<QPair<QString, QString>>& passwords);
  bool start(const QStringList& arguments = {});
  // Runs the program once more beside the one started (a command, a second start), with
  // the same environment; waits for it (bounded) and keeps its channels apart.
  struct Run {
    int exitCode = -1;  // -1: it did not end in time
    QString out;
    QString err;
  };
  Run run(const QStringList& arguments, const QByteArray& input = QByteArray(), int ms = 120000);
  // Changes the environment of the next start on top of the private one; a null value
  // removes the variable.
  void setEnv(const QString& name, const QString& value) { envChanges_ << qMakePair(name, value); }
  qint64 pid() const { return process_.processId(); }
  void signal(int sig);
  // Waits (bounded) for the program to end; false when it did not.
  bool waitForExit(int ms);
  int exitCode() const { return process_.exitCode(); }
  bool running() const { return process_.state() != QProcess::NotRunning; }
  QString output();
  QString settingsFile() const;
  QString folder() const { return folder_.path(); }
  // Writes the settings file (key=value lines of group Parameters) before a start.
  void writeSettings(const QString& parameters);
  // Writes records of runs as tasks would have (program stopped).
  void addRunRecords(const QList<RunRecord>& records);
  // Values of the ACCOUNT rows read by a data module of this process (program stopped).
  qint64 tmpDisabled(qint32 accountId);

 private:
  QProcessEnvironment environment() const;
  TempFolder folder_;
  QProcess process_;
  QByteArray output_;
  QList<QPair<QString, QString>> envChanges_;
};

}  // namespace brivelo::test
