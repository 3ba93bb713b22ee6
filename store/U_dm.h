// The data module: owns the program's one database connection and the objects that
// work through it; opens (creating when missing) and prepares the profile database,
// and loads, saves and deletes profiles. Shows no widget itself: errors go through the
// function it is handed.
#pragma once

#include "FbConnection.h"
#include "FbQuery.h"
#include "FbStoredProc.h"
#include "Profile.h"
#include "ProgramFolders.h"
#include "SqlScript.h"
#include "StoreSettings.h"

#include <QString>
#include <functional>

namespace brivelo {

class Tfrm_dm {
 public:
  // Shows an error message box owned by no window: caption, text.
  using ErrorBox = std::function<void(const QString& caption, const QString& text)>;

  // `appPath`: the folder of the executable, ending in a separator.
  Tfrm_dm(const QString& appPath, StoreSecrets secrets, ErrorBox errorBox);
  ~Tfrm_dm();
  Tfrm_dm(const Tfrm_dm&) = delete;
  Tfrm_dm& operator=(const Tfrm_dm&) = delete;

  // Opens and prepares the database; false after its message was shown, and the
  // program must then end.
  bool DataModuleCreate();
  void DataModuleDestroy();

  bool OpenDatabase();
  bool CloseDatabase();
  bool CloseProfileQuery();
  bool CreateDatabase();

  bool LoadProfiles();
  bool SaveProfile(const Profile& profile);
  bool DeleteProfile(qint32 accountId);

  QString databasePath() const;
  const StoreSecrets& secrets() const { return secrets_; }

  fb::FbConnection ZConnection_main;
  fb::FbReadOnlyQuery ZReadOnlyQuery_main;
  fb::FbDataSource DataSource_ROMain;
  fb::FbStoredProc zsp_updateusrprofile{ZConnection_main};
  fb::FbStoredProc zsp_deleteusrprofile{ZConnection_main};
  fb::FbStoredProc Zsp_deletetempdisable{ZConnection_main};
  fb::FbStoredProc zsp_updatedb{ZConnection_main};
  fb::FbScriptRunner ZSQLProcessor;

  // The schema version the file holds; -1 before UPDATE_DB wrote its first row.
  qint64 StoredSchemaVersion();
  // Brings a file of an older version up to date (see the definition).
  void UpgradeSchema();

 private:
  void setUpProcedures();
  QByteArray readSchemaScript() const;
  void runStartupProcedure(fb::FbStoredProc& proc);

  ProgramFolders folders_;  // where the database and the schema script are
  StoreSecrets secrets_;
  ErrorBox errorBox_;
  QString lockFolderError_;  // why the engine has no lock folder of this user's
};

// Gives the embedded engine a lock folder of this user's when FIREBIRD_LOCK is not set:
// the shared default belongs to whoever used it first and refuses everyone else. Empty
// when done, else a message naming the folder that could not be used.
QString EnsureFirebirdLockFolder();

}  // namespace brivelo
