// Two hundred runnable profiles against one Dovecot, in the real window: how long the
// main thread can stall while every task runs, and what an idle task costs in memory.
#include "BenchEnvironment.h"
#include "DovecotServer.h"
#include "PasswordCipher.h"
#include "TempFolder.h"
#include "U_dm.h"
#include "U_global.h"
#include "U_main.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>

using namespace brivelo;
using namespace brivelo::test;

namespace {

// Resident size in kB from the Linux status file, or 0 if it cannot be read.
qint64 rssKiB() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return 0;
}

// Keeps the event loop running for `ms`; each pass waits at most 10 ms for events, so the deadline
// is overshot by little.
void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A fresh program folder with `count` profiles of the given interval.
std::unique_ptr<Tfrm_dm> makeStore(const TempFolder& folder, const DovecotServer& server, int count, int interval) {
  QFile::copy(QStringLiteral(BRIVELO_BIN_DIR "/dbstruct.sql"), folder.file(QStringLiteral("dbstruct.sql")));
  auto dm = std::make_unique<Tfrm_dm>(folder.path() + QLatin1Char('/'), LoadStoreSecrets(),
                                      [](const QString&, const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
  // Returns nullptr when the database cannot be created; errors are printed to stderr.
  if (!dm->DataModuleCreate()) return nullptr;
  for (int i = 0; i < count; ++i) {
    Profile p;
    p.accountName = QStringLiteral("profile %1").arg(i);
    p.accountActive = 1;
    p.accountCheckInterval = interval;
    p.pop3Host = p.imap4Host = QStringLiteral("127.0.0.1");
    p.pop3Port = server.pop3Port();
    p.imap4Port = server.imapPort();
    // Each profile drains its own account s<i> into the shared dest INBOX and deletes what it
    // moved.
    p.pop3Login = QStringLiteral("s%1").arg(i);
    p.imap4Login = QStringLiteral("dest");
    p.pop3Pwd = p.imap4Pwd = EncryptPassword("pw", dm->secrets().passwordPassPhrase);
    p.imap4DestFolder = QStringLiteral("INBOX");
    p.pop3LeaveMailOnServer = 0;
    p.pop3GetOnlyNew = 1;
    p.pop3Timeout = 30;
    dm->SaveProfile(p);
  }
  return dm;
}

}  // namespace

int main(int argc, char** argv) {
  bench::BenchEnvironment environment;
  QApplication app(argc, argv);
  QCommandLineParser cli;
  cli.addOption({QStringLiteral("profiles"), QStringLiteral("Runnable profiles."), QStringLiteral("n"), QStringLiteral("200")});
  cli.addOption({QStringLiteral("seconds"), QStringLiteral("How long all tasks run."), QStringLiteral("s"), QStringLiteral("15")});
  cli.addHelpOption();
  cli.process(app);
  const int profiles = cli.value(QStringLiteral("profiles")).toInt();
  const int seconds = cli.value(QStringLiteral("seconds")).toInt();

  DovecotServer server;
  server.setMailFsync(QStringLiteral("never"));
  // Server limits grow with the profile count so that every task can connect at once: 200 profiles
  // give 450 processes, 900 clients and 1800 auth clients.
  server.addConfig(QStringLiteral("default_process_limit = %1\ndefault_client_limit = %2\nservice auth {\n  client_limit = %3\n}")
                       .arg(profiles * 2 + 50)
                       .arg(profiles * 4 + 100)
                       .arg(profiles * 8 + 200));
  server.addUser(QStringLiteral("dest"), QStringLiteral("pw"));
  for (int i = 0; i < profiles; ++i) server.addUser(QStringLiteral("s%1").arg(i), QStringLiteral("pw"));
  if (!server.start()) {
    std::fprintf(stderr, "dovecot: %s\n", qPrintable(server.startError()));
    return 1;
  }
  // Five small messages per source account, so profiles × 5 are expected in dest.
  for (int i = 0; i < profiles; ++i)
    for (int m = 0; m < 5; ++m)
      server.deliver(QStringLiteral("s%1").arg(i), "Subject: " + QByteArray::number(m) + "\r\n\r\nfrom profile " +
                                                       QByteArray::number(i) + "\r\n");

  // Every task running: interval 0, so each run follows the last at once.
  double worstStallMs = 0;
  int movedBeforeEnd = 0;
  int failures = 0;
  {
    TempFolder folder;
    auto dm = makeStore(folder, server, profiles, 0);
    if (!dm) return 1;
    TFrm_Main window(TFrm_Main::Options{0});
    window.setDataModule(dm.get());
    window.FormActivate();
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer probe;
    probe.setInterval(10);
    // The probe should fire every 10 ms; any time beyond that since the last tick is a stall of
    // the main thread: a tick after 35 ms counts as 25 ms.
    QObject::connect(&probe, &QTimer::timeout, [&] {
      worstStallMs = qMax(worstStallMs, sinceTick.nsecsElapsed() / 1e6 - 10.0);
      sinceTick.restart();
    });
    probe.start();
    pump(seconds * 1000);
    probe.stop();
    movedBeforeEnd = int(server.folderMessages(QStringLiteral("dest"), QStringLiteral("INBOX")).size());
    const QString log = window.Memo_Log->toPlainText();
    // One failure per log line: a log without a newline is one failure, and each newline adds one.
    failures = log.isEmpty() ? 0 : int(log.count(QLatin1Char('\n')) + 1);
    if (failures) {
      std::fprintf(stderr, "first failure: %s\n", qPrintable(log.section(QLatin1Char('\n'), 0, 0)));
      // Shows only the first server log line mentioning an error or a warning.
      for (const QString& line : server.logText().split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("rror")) || line.contains(QLatin1String("arning"))) {
          std::fprintf(stderr, "dovecot: %s\n", qPrintable(line));
          break;
        }
    }
    // Tasks are stopped and drained before the window, data module and folder are destroyed at the
    // end of this scope.
    window.StopAllTasks(true);
    while (window.taskCount() > 0) QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  std::printf("%d runnable profiles, interval 0, %d s: %d of %d messages moved, %d failed runs logged; the main "
              "thread's longest stall was %.1f ms (goal under 100 ms)\n",
              profiles, seconds, movedBeforeEnd, profiles * 5, failures, worstStallMs);

  // Idle tasks: a long interval, so every task waits.
  double perTaskMiB = 0;
  {
    TempFolder folder;
    auto dm = makeStore(folder, server, profiles, 600);
    if (!dm) return 1;
    TFrm_Main window(TFrm_Main::Options{0});
    window.setDataModule(dm.get());
    // Lets the window settle before the baseline, so that only the tasks started by FormActivate
    // are counted.
    pump(500);
    const qint64 before = rssKiB();
    window.FormActivate();
    pump(3000);
    const qint64 after = rssKiB();
    // Growth in KiB turned into MiB per task: 100 MiB more for 200 profiles gives 0.5 MiB each.
    perTaskMiB = double(after - before) / 1024.0 / profiles;
    std::printf("%d idle tasks: %.3f MiB each (goal under 1 MB); %d tasks listed\n", profiles, perTaskMiB,
                window.taskCount());
    window.StopAllTasks(true);
    while (window.taskCount() > 0) QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // The verdict is only printed; the exit code stays 0 either way.
  const bool met = worstStallMs < 100 && perTaskMiB < 1.0;
  std::printf("goals met: %s\n", met ? "yes" : "no");
  return 0;
}
