// Where a copy finds its read-only files and keeps its database: beside the executable,
// or, installed, under ../share/brivelo/ and in the user's data folder.
#include "DbFixture.h"
#include "ProgramFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

using namespace brivelo;
using namespace brivelo::test;

namespace {

// Sets an environment variable for one scope; a null value unsets it.
class ScopedEnv {
 public:
  // Both the old value and whether the variable was set are kept. qgetenv returns an empty array
  // for an unset variable and for one set to empty alike, and only had_ tells the two apart when
  // the value is restored.
  ScopedEnv(const char* name, const QString& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    if (value.isNull()) qunsetenv(name);
    else qputenv(name, value.toUtf8());
  }
  ~ScopedEnv() {
    // Restores the exact earlier state: a variable that was set, even to an empty value, is put
    // back, and one that was unset is removed again.
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  // The caller's pointer is kept as it is; every caller here passes a string literal, which
  // outlives the scope.
  const char* name_;
  QByteArray old_;
  bool had_;
};

}  // namespace

// Each row puts the schema script beside the executable, in the installed share folder, in both
// places or in neither, and checks which folders LocateProgramFolders picks. HOME points into the
// temporary root, so the default data folder is known in advance.
TEST(ProgramFolders, TheSchemaScriptTellsTheLayout) {
  TempFolder root;
  const QString home = root.path(QStringLiteral("home"));
  ScopedEnv homeEnv("HOME", home);
  const QString bin = root.path(QStringLiteral("prefix/bin")) + QLatin1Char('/');
  const QString shared = root.path(QStringLiteral("prefix/share/brivelo")) + QLatin1Char('/');
  const struct {
    const char* name;
    bool beside, installed;
    QString xdgDataHome;
    QString expectReadOnly, expectData;
  } rows[] = {
      {"neither: beside, so a missing script is reported there", false, false, QString(), bin, bin},
      {"beside only", true, false, QString(), bin, bin},
      {"beside wins over an installed copy", true, true, QString(), bin, bin},
      {"installed, XDG_DATA_HOME unset", false, true, QString(), shared, home + "/.local/share/Brivelo/"},
      {"installed, XDG_DATA_HOME set", false, true, root.path("data"), shared, root.path("data") + "/Brivelo/"},
      {"installed, a relative XDG_DATA_HOME does not count", false, true, QStringLiteral("rel/data"), shared,
       home + "/.local/share/Brivelo/"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Both copies are removed first, so a script written for an earlier row cannot carry over into
    // this one.
    QFile::remove(bin + "dbstruct.sql");
    QFile::remove(shared + "dbstruct.sql");
    if (r.beside) root.write(QStringLiteral("prefix/bin/dbstruct.sql"), "x");
    if (r.installed) root.write(QStringLiteral("prefix/share/brivelo/dbstruct.sql"), "x");
    // A null xdgDataHome unsets the variable for this row, and the guard restores it when the loop
    // body ends.
    ScopedEnv data("XDG_DATA_HOME", r.xdgDataHome);
    const ProgramFolders folders = LocateProgramFolders(bin);
    // For example, with only prefix/share/brivelo/dbstruct.sql present and XDG_DATA_HOME unset,
    // readOnly is the share folder and data is HOME/.local/share/Brivelo/.
    EXPECT_EQ(folders.readOnly, r.expectReadOnly);
    EXPECT_EQ(folders.data, r.expectData);
    // installed is true only when the share copy exists and no copy sits beside the executable,
    // which is why the row with both copies expects false.
    EXPECT_EQ(folders.installed, r.installed && !r.beside);
    // The executable's folder without its separator means the same.
    EXPECT_EQ(LocateProgramFolders(bin.chopped(1)).data, r.expectData);
  }
}

// The data folder is made two levels below parents that do not exist yet. All group and other bits
// must then be clear, while the owner keeps read, write and search.
TEST(ProgramFolders, DataFolderIsMadeForItsOwnerOnly) {
  TempFolder root;
  ProgramFolders folders{root.path(), root.file(QStringLiteral("a/b/Brivelo/")), true};
  ASSERT_TRUE(EnsureDataFolder(folders));
  const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  const QFile::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
  EXPECT_EQ(QFileInfo(folders.data).permissions() & others, QFile::Permissions());
  EXPECT_EQ(QFileInfo(folders.data).permissions() & owner, owner);
  // A folder that is there is left as the user made it.
  ProgramFolders existing{root.path(), root.path(QStringLiteral("mine")) + QLatin1Char('/'), true};
  // EnsureDataFolder must leave the permissions of a folder that already exists exactly as they
  // were.
  const auto before = QFileInfo(existing.data).permissions();
  ASSERT_TRUE(EnsureDataFolder(existing));
  EXPECT_EQ(QFileInfo(existing.data).permissions(), before);
  // A file where the folder should be.
  root.write(QStringLiteral("blocked"), "x");
  // A plain file named blocked stands where a parent folder is needed, so the folder cannot be
  // made and the call must return false.
  EXPECT_FALSE(EnsureDataFolder(ProgramFolders{root.path(), root.file(QStringLiteral("blocked/Brivelo/")), true}));
}

// With the script only in prefix/share/brivelo, the data module runs as installed. It must create
// Brivelo.fdb under XDG_DATA_HOME/Brivelo and never beside the executable.
TEST(ProgramFolders, InstalledDataModuleKeepsItsDatabaseInTheUsersDataFolder) {
  TempFolder root;
  root.write(QStringLiteral("prefix/share/brivelo/dbstruct.sql"), schemaScript());
  const QString bin = root.path(QStringLiteral("prefix/bin")) + QLatin1Char('/');
  ScopedEnv data("XDG_DATA_HOME", root.file(QStringLiteral("data")));
  RecordedBoxes boxes;
  {
    // The inner scope destroys the first data module before the second one opens the same database
    // file.
    Tfrm_dm dm(bin, LoadStoreSecrets(), boxes.sink());
    ASSERT_TRUE(dm.DataModuleCreate()) << boxes.texts.join('\n').toStdString();
    EXPECT_EQ(dm.databasePath(), root.file(QStringLiteral("data/Brivelo/Brivelo.fdb")));
    EXPECT_TRUE(dm.LoadProfiles());
  }
  EXPECT_TRUE(QFile::exists(root.file(QStringLiteral("data/Brivelo/Brivelo.fdb"))));
  EXPECT_FALSE(QFile::exists(bin + "Brivelo.fdb"));
  // The second start opens what the first made.
  Tfrm_dm again(bin, LoadStoreSecrets(), boxes.sink());
  EXPECT_TRUE(again.DataModuleCreate());
  // Both starts record into the same boxes, so an empty list means neither start showed any
  // message.
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('\n').toStdString();
}

// XDG_DATA_HOME names a plain file, so the Brivelo folder beneath it cannot be made. The start
// must fail with two boxes in this order: the folder's name first, then the general database
// error.
TEST(ProgramFolders, AnUnmakeableDataFolderStopsTheStartWithItsName) {
  TempFolder root;
  root.write(QStringLiteral("prefix/share/brivelo/dbstruct.sql"), schemaScript());
  root.write(QStringLiteral("data"), "a file, not a folder");
  ScopedEnv data("XDG_DATA_HOME", root.file(QStringLiteral("data")));
  RecordedBoxes boxes;
  Tfrm_dm dm(root.path(QStringLiteral("prefix/bin")) + QLatin1Char('/'), LoadStoreSecrets(), boxes.sink());
  EXPECT_FALSE(dm.DataModuleCreate());
  EXPECT_EQ(boxes.texts,
            QStringList({"Error: The folder " + root.file(QStringLiteral("data")) + "/Brivelo/ could not be created.",
                         "Error: Error creating new database\r\nThe program will be stopped."}));
}

// Lock files live in the user's runtime folder. When neither XDG_RUNTIME_DIR nor Qt's own
// per-user folder can be had, they go to brivelo-<uid> in the temporary folder, which must
// be this user's own: anything else there is refused, and the data module stops the start
// with the folder's name instead of failing inside the engine.
TEST(ProgramFolders, TheFallbackLockFolderIsThisUsersOwnOrRefused) {
  TempFolder root;
  const QString tmp = root.path(QStringLiteral("tmp"));
  // TMPDIR moves both Qt's per-user runtime folder and the brivelo-<uid> fallback into the
  // temporary root. XDG_RUNTIME_DIR and FIREBIRD_LOCK are unset so that neither one decides the
  // folder early.
  ScopedEnv tmpdir("TMPDIR", tmp);
  ScopedEnv runtime("XDG_RUNTIME_DIR", QString());
  ScopedEnv fbLock("FIREBIRD_LOCK", QString());
  // The fallback is named after the effective uid; for example, uid 1000 gives tmp/brivelo-1000.
  const QString fallback = tmp + QStringLiteral("/brivelo-%1").arg(::geteuid());
  const QString mine = root.path(QStringLiteral("mine"));

  // Qt's own folder is usable: the lock files go there.
  LockFolder folder = LocateLockFolder();
  ASSERT_TRUE(folder.error.isEmpty()) << folder.error.toStdString();
  // With XDG_RUNTIME_DIR unset, Qt's runtime- folder under TMPDIR is expected to be the first
  // choice.
  EXPECT_TRUE(folder.path.startsWith(tmp + QStringLiteral("/runtime-"))) << folder.path.toStdString();
  // A file in its place makes Qt give up on it.
  ASSERT_TRUE(QDir(folder.path).removeRecursively());
  // That folder is replaced by a file of the same name, so every row below has to reach the
  // fallback.
  root.write(QFileInfo(folder.path).fileName().prepend(QStringLiteral("tmp/")), "not a folder");

  // Only root can hand a folder to another owner, so the row for another user's folder is skipped
  // for other users and reported on stdout instead of failing.
  const bool root_user = ::geteuid() == 0;
  const struct {
    const char* name;
    std::function<void()> prepare;
    const char* error;  // null: the fallback is used
  } rows[] = {
      {"missing: made", [] {}, nullptr},
      {"mine and open to others: closed", [&] { QDir().mkdir(fallback); ::chmod(QFile::encodeName(fallback), 0777); },
       nullptr},
      {"a link to a folder of mine", [&] { QFile::link(mine, fallback); }, "for the lock files cannot be made: Not a directory"},
      {"a file", [&] { root.write(QFileInfo(fallback).fileName().prepend(QStringLiteral("tmp/")), "x"); },
       "for the lock files cannot be made: Not a directory"},
      {"another user's",
       [&] {
         QDir().mkdir(fallback);
         // If chown fails, the folder would stay this user's and the row would test nothing, so
         // the failure is recorded.
         if (::chown(QFile::encodeName(fallback), 65534, 65534) != 0) ADD_FAILURE() << "chown";
       },
       "belongs to another user, so the program does not keep its lock files there. Remove it, or set "
       "XDG_RUNTIME_DIR to a folder of your own."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    if (!root_user && std::strstr(r.name, "another user")) {
      std::printf("skipped without root: %s\n", r.name);
      continue;
    }
    // Rows leave either a file, a link or a folder at the fallback path, so both kinds of removal
    // run before each row.
    QFile::remove(fallback);
    QDir(fallback).removeRecursively();
    r.prepare();
    folder = LocateLockFolder();
    // FIREBIRD_LOCK is cleared between the two calls, so the row checks that
    // EnsureFirebirdLockFolder sets it afresh on success and leaves it unset on an error.
    qunsetenv("FIREBIRD_LOCK");
    const QString engineError = EnsureFirebirdLockFolder();
    if (!r.error) {
      EXPECT_EQ(folder.path, fallback);
      EXPECT_TRUE(folder.error.isEmpty()) << folder.error.toStdString();
      struct stat st {};
      // lstat does not follow links, so a link at the fallback path fails S_ISDIR. The path must
      // be a real directory with mode 0700 owned by this user, even in the row that starts it at
      // 0777.
      ASSERT_EQ(::lstat(QFile::encodeName(fallback), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(st.st_uid, ::geteuid());
      EXPECT_TRUE(engineError.isEmpty()) << engineError.toStdString();
      // On success, the engine's lock folder is a brivelo-firebird folder inside the fallback.
      EXPECT_EQ(qEnvironmentVariable("FIREBIRD_LOCK"), fallback + QStringLiteral("/brivelo-firebird"));
      continue;
    }
    // Each error is the fixed prefix, the fallback path and the row's text; for example, "The
    // folder tmp/brivelo-1000 for the lock files cannot be made: Not a directory".
    const QString expected = QStringLiteral("The folder %1 %2").arg(fallback, QString::fromUtf8(r.error));
    EXPECT_TRUE(folder.path.isEmpty());
    EXPECT_EQ(folder.error.toStdString(), expected.toStdString());
    EXPECT_EQ(engineError.toStdString(), expected.toStdString());
    // qEnvironmentVariableIsEmpty is true for an unset variable too, so this holds whether the
    // variable was removed or never set.
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"));
    // The start stops with that message before the engine is asked for anything.
    RecordedBoxes boxes;
    // The app folder holds no schema script, and the expected text shows that only the lock folder
    // message is recorded.
    Tfrm_dm dm(root.path(QStringLiteral("app")) + QLatin1Char('/'), LoadStoreSecrets(), boxes.sink());
    EXPECT_FALSE(dm.DataModuleCreate());
    EXPECT_EQ(boxes.texts.join('\n').toStdString(), ("Error: " + expected + "\r\nThe program will be stopped.").toStdString());
  }
}
