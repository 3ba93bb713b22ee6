/*
 * Implements the data module, which opens, creates and prepares the profile database and saves and
 * deletes profiles through stored procedures. The constructor sets up an engine lock folder and
 * the procedures' parameter lists. DataModuleCreate then creates the file from the schema script
 * when it is missing and opens it. It narrows the file's permissions, runs DELETE_TEMPDISABLE,
 * upgrades an older schema and runs UPDATE_DB, reporting failures through the ErrorBox. Every call
 * works through ZConnection_main, and the destructor closes it.
 */
#include "U_dm.h"

#include "FbStatement.h"
#include "FbTransaction.h"
#include "Translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace brivelo {

using fb::DbError;
using fb::FbStoredProc;
using fb::FbTransaction;
using PT = FbStoredProc::ParamType;
using PD = FbStoredProc::ParamDirection;

namespace {

const char kDatabaseFile[] = "Brivelo.fdb";
const char kSchemaScript[] = "dbstruct.sql";
// The version that the schema script creates and that UPDATE_DB brings older files to.
constexpr qint64 kSchemaVersion = 4;

bool definesProcedure(const QByteArray& statement, const QByteArray& name = QByteArray()) {
  // The head may follow blanks and block comments but not a line comment. The captured name is
  // compared without case, and an empty name accepts any procedure.
  static const QRegularExpression head(QStringLiteral("^\\s*(?:/\\*.*?\\*/\\s*)*CREATE\\s+OR\\s+ALTER\\s+PROCEDURE\\s+(\\w+)"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
  const auto match = head.match(QString::fromLatin1(statement));
  return match.hasMatch() && (name.isEmpty() || match.captured(1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0);
}

// The file holds the passwords' stored form, which only keeps them from casual view.
void restrictToOwner(const QString& path) {
  // Sets the mode to owner read and write only, which drops any group and other bits.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace

QString EnsureFirebirdLockFolder() {
  // An already set FIREBIRD_LOCK is left as it is.
  if (!qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) return QString();
  const LockFolder base = LocateLockFolder();
  if (!base.error.isEmpty()) return base.error;
  const QString folder = QDir(base.path).filePath(QStringLiteral("brivelo-firebird"));
  if (QString error = EnsurePrivateFolder(folder); !error.isEmpty()) return error;
  // Only the process environment changes, so the constructor calls this before any connection is
  // made.
  qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
  return QString();
}

Tfrm_dm::Tfrm_dm(const QString& appPath, StoreSecrets secrets, ErrorBox errorBox)
    : folders_(LocateProgramFolders(appPath)), secrets_(std::move(secrets)), errorBox_(std::move(errorBox)) {
  // A lock-folder failure is only stored here; DataModuleCreate reports it and opens nothing.
  lockFolderError_ = EnsureFirebirdLockFolder();
  setUpProcedures();
}

Tfrm_dm::~Tfrm_dm() { DataModuleDestroy(); }

void Tfrm_dm::setUpProcedures() {
  // Parameter names and order must match the procedures in the schema script. clearParams keeps
  // the lists from doubling if this runs again.
  zsp_updateusrprofile.setProcedureName("UPDATE_ACCOUNT");
  zsp_updateusrprofile.clearParams();
  zsp_updateusrprofile.addParam(QStringLiteral("RESULT"), PT::Integer, PD::Output);
  const struct { const char* name; PT type; } accountColumns[] = {
      {"ACCOUNTID", PT::Integer},        {"ACCOUNTNAME", PT::String},   {"ACCOUNTACTIVE", PT::Integer},
      {"ACCOUNTCHECKINTERVAL", PT::Integer}, {"ACCOUNTDELETED", PT::Integer}, {"ACCOUNTTMPDISABLED", PT::Integer},
      {"IMAP4HOST", PT::String},         {"IMAP4PORT", PT::Integer},    {"IMAP4LOGIN", PT::String},
      {"IMAP4PWD", PT::String},          {"IMAP4DESTFOLDER", PT::String}, {"POP3HOST", PT::String},
      {"POP3PORT", PT::Integer},         {"POP3LOGIN", PT::String},     {"POP3PWD", PT::String},
      {"POP3TIMEOUT", PT::Integer},      {"POP3LEAVEMAILONSERVER", PT::Integer}, {"POP3GETONLYNEW", PT::Integer},
      {"POP3SECURITY", PT::Integer},     {"IMAP4SECURITY", PT::Integer}, {"POP3CERTSHA256", PT::String},
      {"IMAP4CERTSHA256", PT::String},
  };
  for (const auto& c : accountColumns) zsp_updateusrprofile.addParam(QLatin1String(c.name), c.type, PD::Input);

  zsp_deleteusrprofile.setProcedureName("DELETE_USRPROFILE");
  zsp_deleteusrprofile.clearParams();
  zsp_deleteusrprofile.addParam(QStringLiteral("RESULT"), PT::Integer, PD::Output);
  zsp_deleteusrprofile.addParam(QStringLiteral("ACCOUNTID"), PT::Integer, PD::Input);

  Zsp_deletetempdisable.setProcedureName("DELETE_TEMPDISABLE");
  Zsp_deletetempdisable.clearParams();
  Zsp_deletetempdisable.addParam(QStringLiteral("RESULT"), PT::Integer, PD::Output);

  zsp_updatedb.setProcedureName("UPDATE_DB");
  zsp_updatedb.clearParams();
  zsp_updatedb.addParam(QStringLiteral("RESULT"), PT::Integer, PD::Output);
}

// folders_.data is joined without a separator, so it must end in one.
QString Tfrm_dm::databasePath() const { return folders_.data + QLatin1String(kDatabaseFile); }

void Tfrm_dm::runStartupProcedure(FbStoredProc& proc) {
  FbTransaction transaction(ZConnection_main);
  // Opening runs the procedure, and its RESULT is not read.
  proc.open(transaction);
  proc.close();
  transaction.commit();
}

QByteArray Tfrm_dm::readSchemaScript() const {
  QFile script(folders_.readOnly + QLatin1String(kSchemaScript));
  if (!script.open(QIODevice::ReadOnly)) throw DbError(script.fileName() + QStringLiteral(": ") + script.errorString());
  return script.readAll();
}

qint64 Tfrm_dm::StoredSchemaVersion() {
  FbTransaction transaction(ZConnection_main, FbTransaction::Kind::ReadOnly);
  fb::FbStatement statement(ZConnection_main, "SELECT MAX(DBVERID) FROM DBVER");
  const auto rows = statement.select(transaction, {});
  transaction.commit();
  const QVariant value = rows.isEmpty() ? QVariant() : rows.first().values.value(0);
  // MAX over an empty DBVER gives one NULL row, which reads as -1, as does no row at all.
  return value.isNull() ? -1 : value.toLongLong();
}

// A file of an older version still holds the older UPDATE_DB and procedures. A procedure
// cannot use a column before the transaction that added it has committed, so: install
// the script's UPDATE_DB, let it change the tables, then install the script's other
// procedures in the transaction that writes the new version row. Each step is safe to
// repeat, so an upgrade cut off anywhere is simply done again at the next start.
void Tfrm_dm::UpgradeSchema() {
  const qint64 version = StoredSchemaVersion();
  // A stored 3 goes through all three steps below; -1, 4 or 5 returns at once.
  if (version < 0 || version >= kSchemaVersion) return;
  const QList<QByteArray> statements = fb::splitSqlScript(readSchemaScript());
  auto execute = [](const QByteArray& sql, FbTransaction& transaction) {
    fb::FbScriptRunner runner;
    runner.setScript(sql);
    runner.execute(transaction);
  };
  auto install = [&](bool updateDb, FbTransaction& transaction) {
    // With updateDb true, only the UPDATE_DB definition is installed; with false, every other
    // procedure definition is. Non-procedure statements of the script are never run here.
    for (const QByteArray& statement : statements)
      if (definesProcedure(statement) && definesProcedure(statement, "UPDATE_DB") == updateDb)
        execute(statement, transaction);
  };
  {
    FbTransaction transaction(ZConnection_main);
    install(true, transaction);
    transaction.commit();
  }
  {
    FbTransaction transaction(ZConnection_main);
    // UPDATE_DB runs only after the transaction that installed it has committed, and it commits
    // before the other procedures, which may use its new columns, are installed.
    fb::FbStatement(ZConnection_main, "SELECT RESULT FROM UPDATE_DB").select(transaction, {});
    transaction.commit();
  }
  FbTransaction transaction(ZConnection_main);
  install(false, transaction);
  // The UPDATE sets every DBVER row. It shares a transaction with the new procedures, so a step
  // cut off leaves the old version, and the whole upgrade repeats.
  execute("UPDATE DBVER SET DBVERID = " + QByteArray::number(kSchemaVersion), transaction);
  transaction.commit();
}

bool Tfrm_dm::DataModuleCreate() {
  // Appended to each failure message, because the caller ends the program on false.
  const QString stopped = QStringLiteral("\r\n") + _("The program will be stopped.");
  if (!lockFolderError_.isEmpty()) {
    errorBox_(_("Error"), lockFolderError_ + stopped);
    return false;
  }
  try {
    const QString path = databasePath();
    // CreateDatabase may already have shown a message of its own; this one follows it.
    if (!QFileInfo::exists(path) && !CreateDatabase()) {
      errorBox_(_("Error"), _("Error creating new database") + stopped);
      return false;
    }
    if (!OpenDatabase()) {
      errorBox_(_("Error"), _("Error opening database") + stopped);
      return false;
    }
    // Done after every open, not only after a create, so an existing file also loses group and
    // other access.
    restrictToOwner(path);
    runStartupProcedure(Zsp_deletetempdisable);
    UpgradeSchema();
    // UPDATE_DB runs at every start, after UpgradeSchema has installed its current definition.
    runStartupProcedure(zsp_updatedb);
    return true;
  } catch (const DbError& e) {
    // A DbError from any step, including an unreadable schema script, ends here with its text.
    errorBox_(_("Error"), e.text() + stopped);
    return false;
  }
}

void Tfrm_dm::DataModuleDestroy() { CloseDatabase(); }

bool Tfrm_dm::CloseProfileQuery() {
  ZReadOnlyQuery_main.close();
  return true;
}

bool Tfrm_dm::CloseDatabase() {
  // Closing an unconnected module succeeds at once; the profile query is closed before the
  // disconnect.
  if (!ZConnection_main.isConnected()) return true;
  try {
    CloseProfileQuery();
    ZConnection_main.disconnect();
    return true;
  } catch (const DbError&) {
    return false;
  }
}

bool Tfrm_dm::OpenDatabase() {
  // Closes first, so each open uses the settings made below. A connect failure shows the engine's
  // text and returns false.
  CloseDatabase();
  ZConnection_main.setDatabase(databasePath());
  ZConnection_main.setUser("SYSDBA");
  ZConnection_main.setPassword(secrets_.databasePassword);
  ZConnection_main.setCharset("ISO8859_1");
  try {
    ZConnection_main.connect();
    return true;
  } catch (const DbError& e) {
    errorBox_(_("Error"), e.text());
    return false;
  }
}

bool Tfrm_dm::CreateDatabase() {
  CloseDatabase();
  if (!EnsureDataFolder(folders_)) {
    errorBox_(_("Error"), _("The folder %s could not be created.").replace(QLatin1String("%s"), folders_.data));
    return false;
  }
  // Creation uses createDatabasePassword, while every later open uses databasePassword.
  const QByteArray statement = "CREATE DATABASE " + fb::sqlQuoted(QFile::encodeName(databasePath())) + " USER " +
                               fb::sqlQuoted("sysdba") + " PASSWORD " +
                               fb::sqlQuoted(secrets_.createDatabasePassword) +
                               " PAGE_SIZE 4096 DEFAULT CHARACTER SET ISO8859_1";
  ZConnection_main.setCreateStatement(statement);
  // The engine creates the file open to its group; nobody but its owner may ever read it.
  const mode_t previousMask = ::umask(S_IRWXG | S_IRWXO);
  const bool opened = OpenDatabase();
  ::umask(previousMask);
  if (!opened) {
    // A create request left behind would make every later open try to create again.
    ZConnection_main.clearProperties();
    return false;
  }
  // From here on the file exists, so a failure must not leave the request in place.
  ZConnection_main.clearProperties();
  try {
    ZSQLProcessor.setScript(readSchemaScript());
    {
      FbTransaction transaction(ZConnection_main);
      ZSQLProcessor.execute(transaction);
      transaction.commit();
    }
    // Disconnects after the script; DataModuleCreate opens the file again afterwards.
    ZConnection_main.disconnect();
    return true;
  } catch (const DbError&) {
    errorBox_(_("Error"), _("DB creation failed"));
    // A failing disconnect is ignored, so the caller gets false for the script failure.
    try {
      ZConnection_main.disconnect();
    } catch (const DbError&) {
    }
    return false;
  }
}

bool Tfrm_dm::LoadProfiles() {
  // Without a connection, returns false and leaves the query untouched; on a failure the query is
  // left closed.
  if (!ZConnection_main.isConnected()) return false;
  try {
    ZReadOnlyQuery_main.close();
    ZReadOnlyQuery_main.setSql("select * from ACCOUNT");
    FbTransaction transaction(ZConnection_main);
    ZReadOnlyQuery_main.open(transaction);
    transaction.commit();
    return true;
  } catch (const DbError&) {
    ZReadOnlyQuery_main.close();
    return false;
  }
}

bool Tfrm_dm::SaveProfile(const Profile& p) {
  FbStoredProc& proc = zsp_updateusrprofile;
  // Any earlier result is closed before the parameters are set.
  proc.close();
  try {
    FbTransaction transaction(ZConnection_main);
    proc.setInt(QStringLiteral("ACCOUNTID"), p.accountId);
    proc.setString(QStringLiteral("ACCOUNTNAME"), toDbText(p.accountName));
    proc.setInt(QStringLiteral("ACCOUNTACTIVE"), p.accountActive);
    proc.setInt(QStringLiteral("ACCOUNTCHECKINTERVAL"), p.accountCheckInterval);
    proc.setInt(QStringLiteral("ACCOUNTDELETED"), p.accountDeleted);
    // Always written as 0, so a save clears a temporary disable.
    proc.setInt(QStringLiteral("ACCOUNTTMPDISABLED"), 0);
    proc.setString(QStringLiteral("IMAP4HOST"), toDbText(p.imap4Host));
    proc.setInt(QStringLiteral("IMAP4PORT"), p.imap4Port);
    proc.setString(QStringLiteral("IMAP4LOGIN"), toDbText(p.imap4Login));
    // The passwords go in as the profile holds them, without toDbText, unlike the other texts.
    proc.setString(QStringLiteral("IMAP4PWD"), p.imap4Pwd);
    proc.setString(QStringLiteral("IMAP4DESTFOLDER"), toDbText(p.imap4DestFolder));
    proc.setString(QStringLiteral("POP3HOST"), toDbText(p.pop3Host));
    proc.setInt(QStringLiteral("POP3PORT"), p.pop3Port);
    proc.setString(QStringLiteral("POP3LOGIN"), toDbText(p.pop3Login));
    proc.setString(QStringLiteral("POP3PWD"), p.pop3Pwd);
    proc.setInt(QStringLiteral("POP3TIMEOUT"), p.pop3Timeout);
    proc.setInt(QStringLiteral("POP3LEAVEMAILONSERVER"), p.pop3LeaveMailOnServer);
    proc.setInt(QStringLiteral("POP3GETONLYNEW"), p.pop3GetOnlyNew);
    proc.setInt(QStringLiteral("POP3SECURITY"), p.pop3Security);
    proc.setInt(QStringLiteral("IMAP4SECURITY"), p.imap4Security);
    proc.setString(QStringLiteral("POP3CERTSHA256"), toDbText(p.pop3CertSha256));
    proc.setString(QStringLiteral("IMAP4CERTSHA256"), toDbText(p.imap4CertSha256));
    proc.open(transaction);
    const qint64 result = proc.fieldInt(QStringLiteral("RESULT"));
    proc.close();
    transaction.commit();
    // Only RESULT 0 counts as success. Any other value still commits and then returns false.
    return result == 0;
  } catch (const DbError&) {
    proc.close();
    return false;
  }
}

bool Tfrm_dm::DeleteProfile(qint32 accountId) {
  FbStoredProc& proc = zsp_deleteusrprofile;
  proc.close();
  try {
    FbTransaction transaction(ZConnection_main);
    proc.setInt(QStringLiteral("ACCOUNTID"), accountId);
    proc.open(transaction);
    // As in SaveProfile, a nonzero RESULT commits and returns false.
    const qint64 result = proc.fieldInt(QStringLiteral("RESULT"));
    proc.close();
    transaction.commit();
    return result == 0;
  } catch (const DbError&) {
    proc.close();
    return false;
  }
}

}  // namespace brivelo
