#include "ProgramFolders.h"

#include <QDir>
#include <QFileInfo>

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

}  // namespace brivelo
