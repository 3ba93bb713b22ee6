/*
 * Wraps a QTemporaryDir whose template ends in XXXXXX, so each object gets its own uniquely named
 * folder under the system temporary path. path(), write() and read() all resolve names relative to
 * it, and write() first makes any missing parent folders.
 */
#include "TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brivelo::test {

TempFolder::TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/brivelo-test-XXXXXX")) {
  // World-traversable, so that a mail server running as another user reaches its mail.
  QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadOther | QFileDevice::ExeOther |
                                         QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

QString TempFolder::path(const QString& name, bool create) const {
  // An empty name means the folder itself. path() creates folders by default, so file() passes
  // false to get a path without making a folder.
  const QString p = name.isEmpty() ? dir_.path() : QDir(dir_.path()).filePath(name);
  if (create) QDir().mkpath(p);
  return p;
}

void TempFolder::write(const QString& name, const QByteArray& bytes) const {
  const QString p = file(name);
  QDir().mkpath(QFileInfo(p).path());
  QFile f(p);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

QByteArray TempFolder::read(const QString& name) const {
  QFile f(file(name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace brivelo::test
