#include "TempFolder.h"
#include "U_doubledem.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <utility>

using namespace brivelo;

namespace {

// True when some process holds the lock file.
bool lockHeld() {
  const int fd = ::open(QFile::encodeName(SingleInstanceGuard::lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

}  // namespace

TEST(SingleInstance, SecondGuardIsRefusedUntilTheFirstEnds) {
  {
    SingleInstanceGuard first;
    EXPECT_FALSE(first.alreadyRunning());
    SingleInstanceGuard second;
    EXPECT_TRUE(second.alreadyRunning());
  }
  SingleInstanceGuard again;
  EXPECT_FALSE(again.alreadyRunning());
}

// A running program holds the lock; once it is killed outright, a new start succeeds.
TEST(SingleInstance, AKilledProgramDoesNotBlockTheNextStart) {
  test::TempFolder folder;
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(BRIVELO_BIN_DIR "/brivelo"), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  QDeadlineTimer deadline(20000);
  while (!lockHeld() && !deadline.hasExpired()) QThread::msleep(20);
  ASSERT_TRUE(lockHeld());
  {
    SingleInstanceGuard guard;
    EXPECT_TRUE(guard.alreadyRunning());
  }
  program.kill();
  ASSERT_TRUE(program.waitForFinished(10000));
  SingleInstanceGuard guard;
  EXPECT_FALSE(guard.alreadyRunning());
}

// Without a runtime folder (XDG_RUNTIME_DIR unset, Qt's own one taken by a file), the lock
// goes to brivelo-<uid> in the temporary folder; something there that is not this user's
// folder refuses the start with its name instead of sharing a lock with others.
TEST(SingleInstance, TheFallbackFolderMustBeTheUsersOwn) {
  test::TempFolder root;
  const QByteArray savedTmp = qgetenv("TMPDIR"), savedRuntime = qgetenv("XDG_RUNTIME_DIR");
  qputenv("TMPDIR", root.path(QStringLiteral("tmp")).toUtf8());
  qunsetenv("XDG_RUNTIME_DIR");
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  root.write(QStringLiteral("tmp/runtime-") + QString::fromLocal8Bit(user->pw_name), "not a folder");
  const QString fallback = root.path(QStringLiteral("tmp")) + QStringLiteral("/brivelo-%1").arg(::geteuid());
  root.write(QStringLiteral("tmp/brivelo-%1").arg(::geteuid()), "not a folder");
  {
    SingleInstanceGuard guard;
    EXPECT_FALSE(guard.alreadyRunning());
    EXPECT_EQ(guard.refusal(), QStringLiteral("The folder %1 for the lock files cannot be made: Not a directory").arg(fallback));
    EXPECT_TRUE(SingleInstanceGuard::lockPath().isEmpty());
  }
  QFile::remove(fallback);
  {
    SingleInstanceGuard first;
    EXPECT_TRUE(first.refusal().isEmpty()) << first.refusal().toStdString();
    EXPECT_EQ(SingleInstanceGuard::lockPath(), fallback + QStringLiteral("/Brivelo.lock"));
    SingleInstanceGuard second;
    EXPECT_TRUE(second.alreadyRunning());
  }
  for (const auto& [name, value] : {std::pair{"TMPDIR", savedTmp}, std::pair{"XDG_RUNTIME_DIR", savedRuntime}}) {
    if (value.isNull()) qunsetenv(name);
    else qputenv(name, value);
  }
}
