/*
 * Runs the real program from a private temporary folder. The constructor copies the build folder
 * into app, leaving out the database and bench files. Every start, and every run, gets an
 * environment that puts the config, runtime and Firebird lock folders into that same temporary
 * folder. createProfiles, addRunRecords and tmpDisabled open the copied database through a data
 * module in this process, so they belong before a start or after an exit. start keeps one
 * long-lived process whose merged output builds up in output_ through output and waitForExit. run
 * launches a separate process and returns its channels apart.
 */
#include "ProgramUnderTest.h"

#include "FbStatement.h"
#include "FbTransaction.h"
#include "PasswordCipher.h"
#include "U_dm.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>

namespace brivelo::test {

namespace {

// Recursive: Brivelo.fdb is skipped at any depth, so each test starts without a database, and so
// is every file whose name begins with "bench".
void copyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  const QDir source(from);
  for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
    if (entry.isDir()) copyTree(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
    else if (entry.fileName() != QLatin1String("Brivelo.fdb") && !entry.fileName().startsWith(QLatin1String("bench")))
      QFile::copy(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
  }
}

}  // namespace

ProgramUnderTest::ProgramUnderTest() {
  copyTree(QStringLiteral(BRIVELO_BIN_DIR), folder_.path(QStringLiteral("app")));
  // Owner-only read, write and execute, as the XDG base directory rules require of a runtime
  // folder.
  QFile::setPermissions(folder_.path(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner);
}

// The kill and bounded wait keep a still-running program from outliving the test.
ProgramUnderTest::~ProgramUnderTest() {
  if (running()) {
    process_.kill();
    process_.waitForFinished(10000);
  }
}

// passwords.value(i) gives an empty pair when the list is shorter than profiles, so such profiles
// get encrypted empty passwords. If the store cannot be created, the result is an empty list.
QList<qint32> ProgramUnderTest::createProfiles(QList<Profile> profiles, const QList<QPair<QString, QString>>& passwords) {
  QList<qint32> ids;
  Tfrm_dm dm(folder_.path(QStringLiteral("app")) + QLatin1Char('/'), LoadStoreSecrets(), [](const QString&, const QString&) {});
  if (!dm.DataModuleCreate()) return ids;
  for (int i = 0; i < profiles.size(); ++i) {
    Profile p = profiles[i];
    p.pop3Pwd = EncryptPassword(passwords.value(i).first.toUtf8(), dm.secrets().passwordPassPhrase);
    p.imap4Pwd = EncryptPassword(passwords.value(i).second.toUtf8(), dm.secrets().passwordPassPhrase);
    dm.SaveProfile(p);
  }
  dm.LoadProfiles();
  // Reads ACCOUNTID from every loaded profile row; the sort returns the ids in ascending order.
  for (dm.ZReadOnlyQuery_main.first(); !dm.ZReadOnlyQuery_main.eof(); dm.ZReadOnlyQuery_main.next())
    ids << qint32(dm.ZReadOnlyQuery_main.asInt(QStringLiteral("ACCOUNTID")));
  std::sort(ids.begin(), ids.end());
  return ids;
}

void ProgramUnderTest::addRunRecords(const QList<RunRecord>& records) {
  Tfrm_dm dm(folder_.path(QStringLiteral("app")) + QLatin1Char('/'), LoadStoreSecrets(), [](const QString&, const QString&) {});
  // If the database does not open, the records are dropped without notice.
  if (!dm.OpenDatabase()) return;
  for (const RunRecord& r : records) WriteRunRecord(dm.ZConnection_main, r);
}

qint64 ProgramUnderTest::tmpDisabled(qint32 accountId) {
  Tfrm_dm dm(folder_.path(QStringLiteral("app")) + QLatin1Char('/'), LoadStoreSecrets(), [](const QString&, const QString&) {});
  // -1 stands both for a database that does not open and for an account id with no row.
  if (!dm.OpenDatabase()) return -1;
  fb::FbTransaction t(dm.ZConnection_main);
  fb::FbStatement s(dm.ZConnection_main, "SELECT ACCOUNTTMPDISABLED FROM ACCOUNT WHERE ACCOUNTID = ?");
  const auto rows = s.select(t, {accountId});
  t.commit();
  return rows.isEmpty() ? -1 : rows.first().values.first().toLongLong();
}

QProcessEnvironment ProgramUnderTest::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_.path(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.path(QStringLiteral("runtime")));
  env.insert(QStringLiteral("FIREBIRD_LOCK"), folder_.path(QStringLiteral("fblock")));
  // The language comes from LANG alone (setEnv may change it); these would go before it.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.remove(QLatin1String(name));
  env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
  // Applied last and in the order they were added, so a later change to the same name wins and any
  // of them can override the lines above, including LANG and the platform.
  for (const auto& [name, value] : envChanges_) {
    if (value.isNull()) env.remove(name);
    else env.insert(name, value);
  }
  return env;
}

bool ProgramUnderTest::start(const QStringList& arguments) {
  process_.setProcessEnvironment(environment());
  // Merged channels let output() read one stream; clearing output_ drops text from any earlier
  // start.
  process_.setProcessChannelMode(QProcess::MergedChannels);
  output_.clear();
  process_.start(folder_.path(QStringLiteral("app")) + QStringLiteral("/brivelo"), arguments);
  return process_.waitForStarted(10000);
}

ProgramUnderTest::Run ProgramUnderTest::run(const QStringList& arguments, const QByteArray& input, int ms) {
  QProcess process;
  process.setProcessEnvironment(environment());
  process.start(folder_.path(QStringLiteral("app")) + QStringLiteral("/brivelo"), arguments);
  Run result;
  if (!process.waitForStarted(10000)) return result;
  // Closing the write channel gives the program end of input after the given bytes.
  process.write(input);
  process.closeWriteChannel();
  // On timeout the process is killed and exitCode stays -1; a crash also yields -1.
  if (!process.waitForFinished(ms)) {
    process.kill();
    process.waitForFinished(10000);
  } else {
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

void ProgramUnderTest::writeSettings(const QString& parameters) {
  QDir().mkpath(QFileInfo(settingsFile()).path());
  QFile file(settingsFile());
  // WriteOnly replaces any earlier file; a failed open writes nothing.
  if (file.open(QIODevice::WriteOnly)) file.write("[Parameters]\n" + parameters.toUtf8() + "\n");
}

void ProgramUnderTest::signal(int sig) {
  if (running()) ::kill(pid_t(process_.processId()), sig);
}

// Waits in 50 ms slices and collects output between them, returning whether the program has ended.
bool ProgramUnderTest::waitForExit(int ms) {
  QDeadlineTimer deadline(ms);
  while (running() && !deadline.hasExpired()) {
    process_.waitForFinished(50);
    output_ += process_.readAll();
  }
  return !running();
}

QString ProgramUnderTest::output() {
  // Takes in what the program wrote so far, without an event loop to do it.
  if (running()) process_.waitForReadyRead(0);
  output_ += process_.readAll();
  return QString::fromLocal8Bit(output_);
}

QString ProgramUnderTest::settingsFile() const {
  // Qt's native settings format on Linux puts organization Tivra, application Brivelo at this file
  // under XDG_CONFIG_HOME, which environment() points at config.
  return folder_.path(QStringLiteral("config"), false) + QStringLiteral("/Tivra/Brivelo.conf");
}

}  // namespace brivelo::test
