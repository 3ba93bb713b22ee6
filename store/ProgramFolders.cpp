#include "ProgramFolders.h"

#include "Translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brivelo {

namespace {

const char kMarker[] = "dbstruct.sql";
const char kInstalledReadOnly[] = "../share/brivelo";
const char kDataFolderName[] = "Brivelo";

QString withSeparator(const QString& folder) {
  return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace

ProgramFolders LocateProgramFolders(const QString& appPath) {
  const QString beside = withSeparator(appPath);
  ProgramFolders folders{beside, beside, false};
  if (QFileInfo::exists(beside + QLatin1String(kMarker))) return folders;
  const QString shared = withSeparator(QDir::cleanPath(beside + QLatin1String(kInstalledReadOnly)));
  if (!QFileInfo::exists(shared + QLatin1String(kMarker))) return folders;
  const QString dataHome = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
  return ProgramFolders{shared, withSeparator(QDir(dataHome).filePath(QLatin1String(kDataFolderName))), true};
}

QString XdgBaseFolder(const char* variable, const char* belowHome) {
  const QString value = qEnvironmentVariable(variable);
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  return QDir(QDir::homePath()).filePath(QLatin1String(belowHome));
}

bool EnsureDataFolder(const ProgramFolders& folders) {
  const QString folder = QDir::cleanPath(folders.data);
  if (QFileInfo(folder).isDir()) return true;
  if (!QDir().mkpath(QFileInfo(folder).path())) return false;
  // Made with its permissions at once: no moment in which others could look in.
  QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return QFileInfo(folder).isDir();  // also when another start made it meanwhile
}

QString EnsurePrivateFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  // Made with its permissions at once; an existing one is looked at without following
  // a link, so a link planted there cannot lead the lock files elsewhere.
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
    return FormatText(_("The folder %s for the lock files cannot be made: %s"),
                      {folder, QString::fromLocal8Bit(std::strerror(errno))});
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return FormatText(_("The folder %s for the lock files cannot be made: %s"),
                      {folder, QString::fromLocal8Bit(std::strerror(ENOTDIR))});
  if (st.st_uid != ::geteuid())
    return FormatText(_("The folder %s belongs to another user, so the program does not keep its lock files "
                        "there. Remove it, or set XDG_RUNTIME_DIR to a folder of your own."),
                      {folder});
  if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
    return FormatText(_("The folder %s for the lock files cannot be made: %s"),
                      {folder, QString::fromLocal8Bit(std::strerror(errno))});
  return QString();
}

LockFolder LocateLockFolder() {
  // Qt checks its runtime folder itself (owned by this user, open to nobody else) and
  // gives none when that fails.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty()) return LockFolder{runtime, QString()};
  const QString fallback =
      QDir(QDir::tempPath()).filePath(QStringLiteral("brivelo-%1").arg(qulonglong(::geteuid())));
  const QString error = EnsurePrivateFolder(fallback);
  return error.isEmpty() ? LockFolder{fallback, QString()} : LockFolder{QString(), error};
}

}  // namespace brivelo
