// Moves a mailbox from a Dovecot POP3 account into a Dovecot IMAP4 folder three ways, in
// the same run: one Brivelo task's run, a plain Python poplib + imaplib script, and the
// servers' ceiling (a client that only streams the same commands). Verifies that every
// message arrived intact and prints wall times, peak memory and the ratios.
#include "BenchEnvironment.h"
#include "CeilingMover.h"
#include "DovecotServer.h"
#include "FbStatement.h"
#include "FbTransaction.h"
#include "SqlScript.h"
#include "RunRecords.h"
#include "TempFolder.h"
#include "U_dm.h"
#include "U_mailmovethread.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace brivelo;
using namespace brivelo::test;

namespace {

struct Result {
  double seconds = 0;
  double peakMiB = 0;
  double idleMiB = 0;  // the process before the run
};

// Value of the /proc/self/status line starting with `key`, in kB; "VmHWM:" gives the peak resident
// size, "VmRSS:" the current one. 0 if it is missing.
qint64 statusKiB(const char* key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
  return 0;
}

// Resets the peak resident size of this process, so that the next phase has its own.
void resetPeak() {
  // If the file cannot be opened, the peak is not reset and the next reading still includes
  // earlier phases.
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Headers with a unique subject and Message-ID, then numbered text lines until the size passes
// 4016 bytes, so each message ends close to 4 KB.
QByteArray smallMessage(int i) {
  QByteArray m = "From: sender@example.org\r\nTo: receiver@example.org\r\nSubject: message " + QByteArray::number(i) +
                 "\r\nMessage-ID: <" + QByteArray::number(i) + "@bench.example.org>\r\n\r\n";
  int line = 0;
  while (m.size() < 4096 - 80) m += "line " + QByteArray::number(line++) + " of message " + QByteArray::number(i) +
                                    ": the quick brown fox jumps over the lazy dog.\r\n";
  return m;
}

QByteArray largeMessage(int i) {
  QByteArray m = "MIME-Version: 1.0\r\nSubject: large " + QByteArray::number(i) +
                 "\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: application/octet-stream\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n";
  // Each raw byte depends on its position and on `i`, so every message differs; 3 932 160 raw
  // bytes give 5 242 880 base64 characters, just over 5 MB once split into 76-character CRLF
  // lines.
  QByteArray raw(5 * 1024 * 1024 * 3 / 4, '\0');
  for (int k = 0; k < raw.size(); ++k) raw[k] = char((k * 2654435761u + i) >> 13);
  const QByteArray b64 = raw.toBase64();
  for (int k = 0; k < b64.size(); k += 76) m += b64.mid(k, 76) + "\r\n";
  return m + "--b--\r\n";
}

// Takes `v` by value to sort a copy; for an even size it returns the upper of the two middle
// values ({1,2,3,4} gives 3), and 0 when empty.
double median(QList<double> v) {
  std::sort(v.begin(), v.end());
  return v.isEmpty() ? 0 : v[v.size() / 2];
}

class Bench {
 public:
  // Every mover runs on a fresh pair of accounts, src<i> and dst<i>; all pairs are added before
  // the server starts.
  Bench(int pairs) {
    for (int i = 0; i < pairs; ++i) {
      server.addUser(QStringLiteral("src%1").arg(i), QStringLiteral("pw"));
      server.addUser(QStringLiteral("dst%1").arg(i), QStringLiteral("pw"));
    }
  }
  // The server must be running before the data module is created; the schema file is copied into
  // the temporary folder so the database is built there.
  bool start(QString* error) {
    if (!server.start()) {
      *error = server.startError();
      return false;
    }
    QFile::copy(QStringLiteral(BRIVELO_BIN_DIR "/dbstruct.sql"), folder.file(QStringLiteral("dbstruct.sql")));
    dm = std::make_unique<Tfrm_dm>(folder.path() + QLatin1Char('/'), LoadStoreSecrets(),
                                   [](const QString&, const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
    if (!dm->DataModuleCreate()) {
      *error = QStringLiteral("database");
      return false;
    }
    auto* layout = new QVBoxLayout(&box);
    layout->setAlignment(Qt::AlignTop);
    return true;
  }

  // Fills a fresh pair's POP3 mailbox; returns the pair's number.
  int fill(const QList<QByteArray>& messages) {
    // Pairs are handed out in order and never reused, so each pair starts with an empty Bench
    // folder.
    const int pair = next++;
    server.createFolder(dst(pair), QStringLiteral("Bench"));
    for (const QByteArray& m : messages) server.deliver(src(pair), m);
    return pair;
  }
  bool verify(int pair, QList<QByteArray> expected) {
    std::sort(expected.begin(), expected.end());
    // Intact means the Bench folder holds exactly the sent messages, with `expected` sorted before
    // the comparison, and the source inbox is empty, so every message was deleted.
    return server.folderMessages(dst(pair), QStringLiteral("Bench")) == expected && server.inboxCount(src(pair)) == 0;
  }

  // One task's run, in a process of its own (with a database of its own), so that its
  // peak memory is the engine's alone and not the corpus this process holds.
  Result engine(int pair, bool getOnlyNew) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs this same program with --engine-child; the arguments are the two ports, the source and
    // destination logins and the get-only-new flag, in the order engineChild reads them.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--engine-child"), QString::number(server.pop3Port()), QString::number(server.imapPort()),
                 src(pair), dst(pair), getOnlyNew ? QStringLiteral("1") : QStringLiteral("0")});
    child.waitForFinished(-1);
    // The child prints "seconds peakKiB beforeKiB"; the sizes are turned into MiB, and any missing
    // field becomes 0.
    const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
    return Result{out.value(0).toDouble(), out.value(1).toDouble() / 1024.0, out.value(2).toDouble() / 1024.0};
  }

  Result python(int pair) {
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral("python3"), {QStringLiteral(BRIVELO_BENCH_DIR "/python_mover.py"), QStringLiteral("127.0.0.1"),
                                        QString::number(server.pop3Port()), src(pair), QStringLiteral("pw"),
                                        QString::number(server.imapPort()), dst(pair), QStringLiteral("pw"),
                                        QStringLiteral("Bench")});
    p.waitForFinished(-1);
    // Wall time includes starting the interpreter; only the second field of the script's output is
    // read, as the peak in KiB.
    Result r{timer.nsecsElapsed() / 1e9, 0};
    const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
    r.peakMiB = out.value(1).toDouble() / 1024.0;
    if (p.exitCode() != 0) std::fprintf(stderr, "python: %s\n", p.readAllStandardError().constData());
    return r;
  }

  Result ceiling(int pair) {
    bench::Account a{QStringLiteral("127.0.0.1"), server.pop3Port(), server.imapPort(), src(pair).toUtf8(), "pw",
                     dst(pair).toUtf8(), "pw", QStringLiteral("Bench")};
    // Runs in this process, so its peak also counts the message lists held here; its return value
    // is ignored, and verify judges the result.
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    bench::moveAtCeiling(a);
    return Result{timer.nsecsElapsed() / 1e9, statusKiB("VmHWM:") / 1024.0};
  }

  static QString src(int pair) { return QStringLiteral("src%1").arg(pair); }
  static QString dst(int pair) { return QStringLiteral("dst%1").arg(pair); }

  DovecotServer server;
  TempFolder folder;
  std::unique_ptr<Tfrm_dm> dm;
  QWidget box;
  int next = 0;
};

// Builds a task as the window would, with its own database, runs it once on a worker thread and
// prints its time, peak resident size and the size before the run.
int engineChild(const QStringList& a) {
  TempFolder folder;
  QFile::copy(QStringLiteral(BRIVELO_BIN_DIR "/dbstruct.sql"), folder.file(QStringLiteral("dbstruct.sql")));
  Tfrm_dm dm(folder.path() + QLatin1Char('/'), LoadStoreSecrets(),
             [](const QString&, const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
  if (!dm.DataModuleCreate()) return 1;
  QWidget box;
  auto* layout = new QVBoxLayout(&box);
  layout->setAlignment(Qt::AlignTop);
  TMailMoveThread task;
  TaskHandOver v;
  v.Pop3Host = v.Imap4Host = QStringLiteral("127.0.0.1");
  v.Pop3Port = a.value(0).toInt();
  v.Imap4Port = a.value(1).toInt();
  v.Pop3Login = a.value(2);
  v.Imap4Login = a.value(3);
  v.Pop3GetOnlyNew = a.value(4) == QLatin1String("1");
  v.Pop3Password = v.Imap4Password = QStringLiteral("pw");
  v.Imap4DestFolder = QStringLiteral("Bench");
  v.Pop3DeleteAfterTransfer = true;
  v.AccountId = 1;
  v.AccountName = QStringLiteral("bench");
  task.WriteHandOver(v);
  task.MainConnection = &dm.ZConnection_main;
  task.ActivityBox = &box;
  task.AddLogLine = [](const QString& p, const QString& m) { std::fprintf(stderr, "%s - %s\n", qPrintable(p), qPrintable(m)); };
  // Lets setup events settle before the baseline is read.
  QApplication::processEvents();
  const qint64 before = statusKiB("VmRSS:");
  QElapsedTimer timer;
  timer.start();
  // The run's calls to this thread are served by an event loop that sleeps until one
  // comes, and that the run's end quits: waiting costs no CPU of the servers'.
  QEventLoop loop;
  std::thread worker([&] {
    task.RunOnce();
    // Queued so that the quit happens on the main thread, in the loop that exec started.
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  // The loop has quit only after RunOnce returned, so join does not wait long.
  worker.join();
  std::printf("%.6f %lld %lld\n", timer.nsecsElapsed() / 1e9, statusKiB("VmHWM:"), before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bench::BenchEnvironment environment;
  QApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  // Checked before the parser, which would not accept the child's arguments.
  if (args.value(1) == QLatin1String("--engine-child")) return engineChild(args.mid(2));
  QCommandLineParser cli;
  cli.addOption({QStringLiteral("runs"), QStringLiteral("Runs per mover."), QStringLiteral("n"), QStringLiteral("3")});
  cli.addOption({QStringLiteral("small"), QStringLiteral("Number of 4 KB messages."), QStringLiteral("n"), QStringLiteral("1000")});
  cli.addOption({QStringLiteral("large"), QStringLiteral("Number of 5 MB messages."), QStringLiteral("n"), QStringLiteral("20")});
  cli.addOption({QStringLiteral("mail-fsync"), QStringLiteral("Dovecot's mail_fsync: never or optimized."),
                 QStringLiteral("mode"), QStringLiteral("never")});
  cli.addHelpOption();
  cli.process(app);
  const int runs = cli.value(QStringLiteral("runs")).toInt();
  const int smallCount = cli.value(QStringLiteral("small")).toInt();
  const int largeCount = cli.value(QStringLiteral("large")).toInt();

  // Each run uses three pairs per scenario in two scenarios plus two for the register test, eight
  // in all; four more are spare. With 3 runs, 28 pairs exist and 24 are used.
  Bench bench(runs * 8 + 4);
  const QString fsync = cli.value(QStringLiteral("mail-fsync"));
  bench.server.setMailFsync(fsync);
  QString error;
  if (!bench.start(&error)) {
    std::fprintf(stderr, "cannot start: %s\n", qPrintable(error));
    return 1;
  }
  // The server's version comes from running the dovecot binary with --version.
  std::printf("Dovecot %s, mail_fsync=%s, on 127.0.0.1; %d runs each, medians.\n",
              qPrintable(QString::fromLocal8Bit([] {
                QProcess v;
                v.start(QStringLiteral("/usr/sbin/dovecot"), {QStringLiteral("--version")});
                v.waitForFinished();
                return v.readAllStandardOutput().trimmed();
              }())),
              qPrintable(fsync), runs);
  bool intact = true;
  struct Scenario {
    const char* name;
    QList<QByteArray> messages;
    // The least ratio of Python's time to Brivelo's that counts as met.
    double speedGoal;
  };
  QList<Scenario> scenarios;
  {
    QList<QByteArray> small, large;
    for (int i = 0; i < smallCount; ++i) small << smallMessage(i);
    for (int i = 0; i < largeCount; ++i) large << largeMessage(i);
    scenarios << Scenario{"4 KB messages", small, 1.25} << Scenario{"5 MB messages", large, 2.0};
  }
  bool goalsMet = true;
  double smallRunSeconds = 0;  // the first scenario's run, the yardstick of a run's record
  for (const Scenario& s : scenarios) {
    QList<double> engineT, pythonT, ceilingT, engineM, pythonM, engineIdle;
    for (int run = 0; run < runs; ++run) {
      // The same commands as the Python script: UIDL, RETR, APPEND, DELE per message.
      int pair = bench.fill(s.messages);
      Result e = bench.engine(pair, false);
      // verify is called before `&& intact`, so every pair is checked even after a failure.
      intact = bench.verify(pair, s.messages) && intact;
      pair = bench.fill(s.messages);
      Result p = bench.python(pair);
      intact = bench.verify(pair, s.messages) && intact;
      pair = bench.fill(s.messages);
      Result c = bench.ceiling(pair);
      intact = bench.verify(pair, s.messages) && intact;
      engineT << e.seconds; pythonT << p.seconds; ceilingT << c.seconds;
      engineM << e.peakMiB; pythonM << p.peakMiB; engineIdle << e.idleMiB;
    }
    const double et = median(engineT), pt = median(pythonT), ct = median(ceilingT);
    // Only the first scenario's median sets it, and it is the divisor of the record test below.
    if (smallRunSeconds == 0) smallRunSeconds = et;
    std::printf("\n%d x %s\n", int(s.messages.size()), s.name);
    std::printf("  %-28s %8.3f s  peak %7.1f MiB (%.1f MiB before the run)\n", "Brivelo task run", et, median(engineM),
                median(engineIdle));
    std::printf("  %-28s %8.3f s  peak %7.1f MiB\n", "Python poplib + imaplib", pt, median(pythonM));
    std::printf("  %-28s %8.3f s\n", "server ceiling (streaming)", ct);
    std::printf("  Brivelo is %.2fx as fast as Python (goal %.2fx); the ceiling is %.2fx as fast as Brivelo\n", pt / et,
                s.speedGoal, et / ct);
    if (pt / et < s.speedGoal) goalsMet = false;
    qsizetype largest = 0;
    for (const QByteArray& m : s.messages) largest = qMax(largest, m.size());
    // 2.5 times the largest message plus 40 MiB: a 5.1 MiB message gives 52.75 MiB.
    const double memoryGoal = 2.5 * largest / 1048576.0 + 40;
    const double engineGrowth = median(engineM) - median(engineIdle);
    std::printf("  Brivelo run's peak memory %.1f MiB above the idle program (goal below %.1f MiB, 2.5 x largest "
                "message + 40 MB)\n", engineGrowth, memoryGoal);
    if (engineGrowth >= memoryGoal) goalsMet = false;
  }
  // The register's cost: the same mailbox with and without get-only-new.
  {
    QList<QByteArray> small = scenarios.first().messages;
    QList<double> on, off;
    for (int run = 0; run < runs; ++run) {
      int pair = bench.fill(small);
      off << bench.engine(pair, false).seconds;
      intact = bench.verify(pair, small) && intact;
      pair = bench.fill(small);
      on << bench.engine(pair, true).seconds;
      intact = bench.verify(pair, small) && intact;
    }
    // The extra cost of get-only-new per message: 2.5 s on and 2.0 s off for 1000 messages gives
    // 0.5 ms; qMax keeps an empty list from dividing by zero.
    const double perMessageMs = (median(on) - median(off)) * 1000.0 / qMax(1, int(small.size()));
    std::printf("\n%d x 4 KB with get-only-new on: %.3f s (off: %.3f s)\n", int(small.size()), median(on), median(off));
    std::printf("register (get only new): %.3f ms per message (goal under 1 ms)\n", perMessageMs);
    if (perMessageMs >= 1.0) goalsMet = false;
  }
  // The record each run leaves, written as a task writes it, every 64th with its pruning.
  {
    RunRecord record;
    record.accountId = 2;
    record.moved = smallCount;
    record.onServer = smallCount;
    QElapsedTimer timer;
    // 1200 writes, so the pruning every 64th record does is counted about 18 times.
    const int writes = 1200;
    timer.start();
    for (int i = 0; i < writes; ++i) {
      record.startedMs = record.endedMs = QDateTime::currentMSecsSinceEpoch();
      WriteRunRecord(bench.dm->ZConnection_main, record);
    }
    const double perRunMs = timer.nsecsElapsed() / 1e6 / writes;
    // The share of one run's time: 0.2 ms per record against a 2 s run gives 0.01%.
    const double share = perRunMs / (smallRunSeconds * 1000.0) * 100.0;
    std::printf("\nrecord of a run: %.3f ms per run, %.3f%% of the %d x 4 KB run (goal under 1%%)\n", perRunMs, share,
                smallCount);
    if (share >= 1.0) goalsMet = false;

    // What the window reads after each run to bring the profile's row up to date, from a
    // profile that holds the most records kept (10 000, one a minute).
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    fb::FbScriptRunner fill;
    // Inserts 10 000 records for account 3, one minute apart, the last a minute before now.
    fill.setScript("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 10000) DO BEGIN "
                   "INSERT INTO RUNLOG (RUNID, ACCOUNTID, STARTEDMS, ENDEDMS, MOVED) VALUES (NEXT VALUE FOR GEN_RUNID, 3, " +
                   QByteArray::number(now) + " - (10000 - :I) * 60000, " + QByteArray::number(now) +
                   " - (10000 - :I) * 60000, 1); I = I + 1; END END");
    fb::FbTransaction transaction(bench.dm->ZConnection_main);
    fill.execute(transaction);
    // Committed before timing, so the reads see every record.
    transaction.commit();
    const int reads = 200;
    timer.restart();
    // The average over 200 reads of the same summary.
    for (int i = 0; i < reads; ++i) LoadRunSummary(bench.dm->ZConnection_main, 3);
    std::printf("a profile's row after a run (last check, moved today) from 10 000 records: %.3f ms\n",
                timer.nsecsElapsed() / 1e6 / reads);
  }
  std::printf("\nevery message arrived intact: %s\ngoals met: %s\n", intact ? "yes" : "NO", goalsMet ? "yes" : "no");
  // Exits with 2 only when a message was lost or changed; unmet goals still exit with 0.
  return intact ? 0 : 2;
}
