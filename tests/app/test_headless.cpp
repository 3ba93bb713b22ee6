// The service with no window, in this process: SIGHUP reads the profiles again (a profile
// written behind its back gets its task), and a close request lets the runs finish
// before it reports the end.
#include "DbFixture.h"
#include "HeadlessService.h"
#include "TaskSetManager.h"
#include "TestWait.h"
#include "UnixSignals.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace brivelo;
using namespace brivelo::test;

TEST(HeadlessService, SighupReadsTheProfilesAgainAndACloseRequestEndsTheTasks) {
  DbFixture fx;
  auto dm = fx.openDataModule();
  ASSERT_TRUE(dm);
  HeadlessService service(dm.get());
  QString error;
  ASSERT_TRUE(service.start(&error)) << error.toStdString();
  EXPECT_EQ(service.taskSet()->count(), 0);

  // Written as another tool would, with nothing told to the service.
  Profile p;
  p.accountName = QStringLiteral("Later");
  p.accountActive = 1;
  p.accountCheckInterval = 600;  // waits, so the task stays
  p.pop3Host = p.imap4Host = QStringLiteral("127.0.0.1");
  p.pop3Port = p.imap4Port = 1;
  ASSERT_TRUE(dm->SaveProfile(p));
  EXPECT_EQ(service.taskSet()->count(), 0);

  UnixSignals unixSignals([] {});
  unixSignals.setReloadHandler([&service] { service.reload(); });
  ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  EXPECT_TRUE(waitUntil([&] { return service.taskSet()->count() == 1; }));

  QSignalSpy finished(&service, &HeadlessService::finished);
  service.closeBySignal();
  EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }));
  EXPECT_EQ(service.taskSet()->count(), 0);
  // Closing, a reload starts nothing again.
  service.reload();
  EXPECT_EQ(service.taskSet()->count(), 0);
}
