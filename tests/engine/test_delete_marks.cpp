// What may be deleted from POP3, against a real Dovecot whose identifiers start again in
// every mailbox (pop3_uidl_format = %u, a documented setting): a delete mark lasts only
// until the QUIT that applied its DELE, and an entry the database refuses keeps every
// DELE of its session from taking effect.
#include "DovecotServer.h"
#include "TaskHarness.h"

using namespace brivelo;
using namespace brivelo::test;

namespace {

class DeleteMarks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new DovecotServer;
    for (const char* user : {"a", "b", "c", "d", "dest"}) server->addUser(QString::fromLatin1(user), QStringLiteral("pw"));
    server->addConfig(QStringLiteral("pop3_uidl_format = %u"));
    ASSERT_TRUE(server->start()) << server->startError().toStdString();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  TaskHandOver values(const QString& pop3User, bool deleteAfter, qint32 accountId) {
    TaskHandOver v;
    v.Pop3Host = v.Imap4Host = QStringLiteral("127.0.0.1");
    v.Pop3Port = server->pop3Port();
    v.Imap4Port = server->imapPort();
    v.Pop3Login = pop3User;
    v.Pop3Password = v.Imap4Password = QStringLiteral("pw");
    v.Imap4Login = QStringLiteral("dest");
    v.Imap4DestFolder = QStringLiteral("INBOX");
    v.Pop3GetOnlyNew = true;
    v.Pop3DeleteAfterTransfer = deleteAfter;
    v.Pop3Timeout = 10;
    v.AccountId = accountId;
    v.AccountName = QStringLiteral("Marks");
    v.CheckInterval = 0;
    return v;
  }
  static QByteArray numbered(const QString& box, int i) {
    return "Subject: " + box.toLatin1() + " " + QByteArray::number(i) + "\r\n\r\nbody " + QByteArray::number(i) + "\r\n";
  }
  static int received() { return server->inboxCount(QStringLiteral("dest")); }

  static DovecotServer* server;
  TaskHarness h;
};

DovecotServer* DeleteMarks::server = nullptr;

}  // namespace

// Mailbox a moved whole; the profile then pointed at mailbox b of the same server, whose
// first three messages have a's identifiers. They were never copied: none is deleted.
TEST_F(DeleteMarks, AMarkEndsWithItsQuitAndRecurringIdentifiersDeleteNothing) {
  for (int i = 1; i <= 3; ++i) server->deliver(QStringLiteral("a"), numbered(QStringLiteral("a"), i));
  for (int i = 1; i <= 4; ++i) server->deliver(QStringLiteral("b"), numbered(QStringLiteral("b"), i));
  const int before = received();
  auto first = h.makeTask(values(QStringLiteral("a"), true, 1));
  ASSERT_EQ(h.runOnce(*first), 0) << h.log.join(" | ").toStdString();
  EXPECT_EQ(server->inboxCount(QStringLiteral("a")), 0);
  EXPECT_EQ(received() - before, 3);
  EXPECT_EQ(h.registered(1), 3);
  EXPECT_EQ(h.marked(1), 0);  // ended with the QUIT that applied their DELE

  auto second = h.makeTask(values(QStringLiteral("b"), true, 1));
  ASSERT_EQ(h.runOnce(*second), 0) << h.log.join(" | ").toStdString();
  // Only b's fourth message was new; the other three stay where they are.
  EXPECT_EQ(received() - before, 4);
  EXPECT_EQ(server->inboxCount(QStringLiteral("b")), 3);
}

// A trigger refuses the entry of one message. Its neighbours are registered all the
// same; the refusal is told with the database's words; and the session ends without
// QUIT, so that none of its DELE commands takes effect: duplicates, never loss.
TEST_F(DeleteMarks, AnEntryTheDatabaseRefusesCostsADuplicateNeverAMessage) {
  h.execute("CREATE EXCEPTION E_REFUSED_BY_TEST 'entry refused by the test'");
  h.execute("CREATE TRIGGER T_REFUSE_BY_TEST FOR UIDLREGISTER BEFORE INSERT AS BEGIN "
            "IF (NEW.UIDLDATA = '2' AND NEW.ACCOUNTID IN (11, 12)) THEN EXCEPTION E_REFUSED_BY_TEST; END");
  const struct { const char* name; QString user; bool deleteAfter; qint32 account; } rows[] = {
      {"mail left on the server", QStringLiteral("c"), false, 11},
      {"delete after transfer", QStringLiteral("d"), true, 12},
  };
  for (const auto& r : rows) {
    for (int i = 1; i <= 3; ++i) server->deliver(r.user, numbered(r.user, i));
    const int before = received();
    auto task = h.makeTask(values(r.user, r.deleteAfter, r.account));
    task->RegisterGroupMs = 600000;  // one group for the run, written before QUIT
    h.log.clear();
    EXPECT_EQ(h.runOnce(*task), err::UidlRegistration) << r.name;
    EXPECT_EQ(received() - before, 3) << r.name;
    EXPECT_EQ(h.registered(r.account), 2) << r.name;  // the neighbours of the refused one
    EXPECT_EQ(server->inboxCount(r.user), 3) << r.name;  // no DELE took effect
    ASSERT_GE(h.log.size(), 1) << r.name;
    EXPECT_TRUE(h.log[0].contains(QStringLiteral("Message 2 could not be registered"))) << h.log[0].toStdString();
    EXPECT_TRUE(h.log[0].contains(QStringLiteral("entry refused by the test"))) << h.log[0].toStdString();
    // The next run copies only the refused one again. With delete on, and the database
    // taking entries again, the other two go without a second download.
    if (r.deleteAfter) h.execute("DROP TRIGGER T_REFUSE_BY_TEST");
    auto again = h.makeTask(values(r.user, r.deleteAfter, r.account));
    again->RegisterGroupMs = 600000;
    EXPECT_EQ(h.runOnce(*again), r.deleteAfter ? 0 : err::UidlRegistration) << r.name;
    EXPECT_EQ(received() - before, 4) << r.name;
    EXPECT_EQ(server->inboxCount(r.user), r.deleteAfter ? 0 : 3) << r.name;
  }
}
