/*
 * Keeps a second copy of the program from running for the same user. The constructor finds the
 * user's lock folder, opens a lock file in it and tries a non-blocking exclusive flock. The guard
 * keeps the descriptor open, and so the lock, until the destructor closes it. Callers read
 * alreadyRunning() and refusal() after construction.
 */
#include "U_doubledem.h"

#include "ProgramFolders.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace brivelo {

namespace {

// The same file name is used by the constructor and by lockPath(), so both always name the same
// file.
QString lockFileIn(const QString& folder) { return QDir(folder).filePath(QStringLiteral("Brivelo.lock")); }

}  // namespace

// Looks the folder up again on each call instead of reading anything kept by a guard.
QString SingleInstanceGuard::lockPath() {
  const LockFolder folder = LocateLockFolder();
  return folder.path.isEmpty() ? QString() : lockFileIn(folder.path);
}

SingleInstanceGuard::SingleInstanceGuard() {
  const LockFolder folder = LocateLockFolder();
  if (folder.path.isEmpty()) {
    refusal_ = folder.error;
    return;
  }
  const QByteArray path = QFile::encodeName(lockFileIn(folder.path));
  fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // On an open failure both alreadyRunning_ and refusal_ stay at their defaults, so the program
  // starts without a lock.
  if (fd_ < 0) return;  // no lock to be had: better to run than to refuse for ever
  // Only EWOULDBLOCK means another holder. Any other flock error also leaves alreadyRunning_
  // false.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) alreadyRunning_ = true;
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace brivelo
