// Where the program's files live. A copy whose read-only files stand beside its
// executable (the build tree, a portable copy) keeps everything there, the database
// included. An installed copy reads them from ../share/brivelo/ and keeps the database
// in the user's data folder, since the program's own folder is not the user's to write.
#pragma once

#include <QString>

namespace brivelo {

struct ProgramFolders {
  QString readOnly;  // schema script, catalogues, licence documents; ends in a separator
  QString data;      // the profile database; ends in a separator
  bool installed = false;
};

// The folders of the copy whose executable lies in `appPath` (ending in a separator).
// The schema script marks where the read-only files are; when it is in neither place
// the copy counts as one beside its executable, so its absence is reported there.
ProgramFolders LocateProgramFolders(const QString& appPath);

// A freedesktop base folder: the variable's value when it is an absolute path, else
// `belowHome` in the home folder (the rules ignore a relative value, which would depend on
// wherever the program was started from).
QString XdgBaseFolder(const char* variable, const char* belowHome);

// Makes the data folder exist; one it creates is readable by its owner only, as the
// database holds the profiles' passwords. False when it cannot be made.
bool EnsureDataFolder(const ProgramFolders& folders);

// The folder for this user's lock files (the single-instance lock, Firebird's lock
// files): Qt's runtime folder (XDG_RUNTIME_DIR, or Qt's own per-user folder), else
// brivelo-<uid> in the temporary folder, made for this user alone. On failure `path` is
// empty and `error` says why, naming the folder.
struct LockFolder {
  QString path;
  QString error;
};
LockFolder LocateLockFolder();

// Makes `folder` exist as this user's own, open to its owner only. A folder that is
// there must be a real folder (no symbolic link) owned by this user: one owned by
// another user is refused, since that user could read, remove or fake the lock files.
// Empty when the folder is fine, else a message naming it.
QString EnsurePrivateFolder(const QString& folder);

}  // namespace brivelo
