#include "TempFolder.h"
#include "U_doubledem.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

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
