// Whole runs of a transfer task between a real Dovecot POP3 mailbox and a real Dovecot
// IMAP4 folder, with the register in a real database.
#include "DovecotServer.h"
#include "TaskHarness.h"
#include "Pop3Client.h"
#include "TaskPanel.h"

#include <QLabel>
#include <QProgressBar>

using namespace brivelo;
using namespace brivelo::test;

namespace {

// Each profile() call uses two of these users and none is reused, so the suite can build at most
// 24 profiles; the tests below build 17.
constexpr int kUsers = 48;

class TransferRun : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so every test shares one server and its users; if start()
  // fails, the assertion reports startError() and the users' tests cannot pass.
  static void SetUpTestSuite() {
    server = new DovecotServer;
    for (int i = 0; i < kUsers; ++i) server->addUser(QStringLiteral("u%1").arg(i), QStringLiteral("pw%1").arg(i));
    ASSERT_TRUE(server->start()) << server->startError().toStdString();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  // A fresh pair of users: one whose POP3 mailbox is read, one whose folder receives.
  TaskHandOver profile(bool getOnlyNew, bool deleteAfter) {
    // nextUser is static and only grows, so each test, and each row of a table test, gets users
    // whose mailbox and folder start empty: the first call takes u0 for POP3 and u1 for IMAP4, the
    // next u2 and u3.
    const int pop = nextUser++, imap = nextUser++;
    popUser = QStringLiteral("u%1").arg(pop);
    imapUser = QStringLiteral("u%1").arg(imap);
    // The folder name holds a non-ASCII letter, so each run also checks that the destination
    // folder name reaches the IMAP4 server intact.
    server->createFolder(imapUser, QStringLiteral("Eingang \u00c4"));
    TaskHandOver h;
    h.Pop3Host = h.Imap4Host = QStringLiteral("127.0.0.1");
    h.Pop3Port = server->pop3Port();
    h.Imap4Port = server->imapPort();
    h.Pop3Login = popUser;
    h.Pop3Password = QStringLiteral("pw%1").arg(pop);
    h.Imap4Login = imapUser;
    h.Imap4Password = QStringLiteral("pw%1").arg(imap);
    h.Imap4DestFolder = QStringLiteral("Eingang \u00c4");
    h.Pop3GetOnlyNew = getOnlyNew;
    h.Pop3DeleteAfterTransfer = deleteAfter;
    h.Pop3Timeout = 10;
    // Offsetting by the POP3 user's number gives each profile its own key in the register; the
    // GetOnlyNew test adds 1000 to reach a key no other profile uses.
    h.AccountId = 100 + pop;
    h.AccountName = QStringLiteral("Profile %1").arg(pop);
    h.CheckInterval = 0;
    return h;
  }
  // The first test sorts its expected list before comparing, so there this list must come back in
  // that same order.
  QList<QByteArray> received() { return server->folderMessages(imapUser, QStringLiteral("Eingang \u00c4")); }

  static DovecotServer* server;
  static int nextUser;
  QString popUser, imapUser;
  TaskHarness h;
};

DovecotServer* TransferRun::server = nullptr;
int TransferRun::nextUser = 0;

// Headers and body are separated by an empty CRLF line; the body is appended as given, so an empty
// body leaves the message ending in that empty line.
QByteArray message(const QByteArray& subject, const QByteArray& body) {
  return "From: a@example.org\r\nTo: b@example.org\r\nSubject: " + subject + "\r\n\r\n" + body;
}

// Messages that a careless transfer breaks.
QList<QByteArray> hardCorpus() {
  QByteArray big = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\nSubject: 5 MB\r\n\r\n--b\r\n"
                   "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  // 3,932,160 raw bytes become 5,242,880 base64 characters, the 5 MB the subject names, before
  // line breaks are added.
  QByteArray raw(5 * 1024 * 1024 * 3 / 4, '\0');
  // A fixed formula fills the bytes, so the expected copy is the same on every run.
  for (int i = 0; i < raw.size(); ++i) raw[i] = char((i * 7919) >> 3);
  const QByteArray b64 = raw.toBase64();
  // Splits the base64 text into 76-character lines, the MIME line limit, giving 68,986 lines, the
  // last one shorter.
  for (int i = 0; i < b64.size(); i += 76) big += b64.mid(i, 76) + "\r\n";
  big += "--b--\r\n";
  // Lines that begin with a dot, including a lone "." line, would end a POP3 multi-line reply
  // early unless dot-stuffing is handled on both ends.
  return {
      message("dots", ".leading dot\r\n..two\r\n.\r\n. \r\nend\r\n"),
      message("8-bit", "Gr\xFC\xDF" "e, \xE9t\xE9, \x80\xFF and a NUL-free binary line \x01\x02\x1B\r\n"),
      message("long lines", QByteArray(100000, 'x') + "\r\n" + QByteArray(40000, 'y') + "\r\n"),
      message("only headers", ""),
      big,
  };
}

}  // namespace

TEST_F(TransferRun, MovesHardMessagesByteForByteAndDeletesThem) {
  auto values = profile(true, true);
  const QList<QByteArray> corpus = hardCorpus();
  for (const QByteArray& m : corpus) server->deliver(popUser, m);
  // The body has no closing CRLF, so the copy that arrives differs from what was delivered by
  // exactly that line break.
  const QByteArray noFinalNewline = message("no final newline", "last line without line break");
  server->deliver(popUser, noFinalNewline);
  auto task = h.makeTask(values);
  EXPECT_EQ(h.runOnce(*task), 0) << h.log.join('\n').toStdString();
  QList<QByteArray> expected = corpus;
  expected << noFinalNewline + "\r\n";  // POP3 ends every message with a line break
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(received(), expected);
  EXPECT_EQ(server->inboxCount(popUser), 0);
  // Five corpus messages plus the one without a final newline make 6 register rows.
  EXPECT_EQ(h.registered(values.AccountId), 6);
  // An empty log means the run reported no error and skipped nothing.
  EXPECT_TRUE(h.log.isEmpty());
}

TEST_F(TransferRun, AMessageOverTheSizeBoundIsSkippedAtEveryRunAndTheRestMoves) {
  auto values = profile(true, true);
  // About 3,050 bytes in all, so it exceeds the 2000-byte bound set below, while the small message
  // does not.
  const QByteArray big = message("big", QByteArray(3000, 'b') + "\r\n");
  const QByteArray small = message("small", "fits\r\n");
  server->deliver(popUser, big);
  server->deliver(popUser, small);
  // The second run shows the skipped message was neither registered nor deleted, so it is met and
  // skipped again, while the small one, already registered, is not copied twice.
  for (int run = 1; run <= 2; ++run) {
    auto task = h.makeTask(values);
    task->MaxMessageSize = 2000;
    h.log.clear();
    EXPECT_EQ(h.runOnce(*task), 0) << run;
    EXPECT_EQ(received(), QList<QByteArray>{small}) << run;
    EXPECT_EQ(server->inboxCount(popUser), 1) << run;  // the big one stays, undeleted
    ASSERT_EQ(h.log.size(), 1) << run;
    // The big message was delivered first, so the log names it as message 1.
    EXPECT_TRUE(h.log[0].contains(QStringLiteral("Message 1 (%1 bytes)").arg(big.size()))) << h.log[0].toStdString();
    EXPECT_TRUE(h.log[0].contains(QStringLiteral("larger than 2000 bytes"))) << h.log[0].toStdString();
  }
  // Only the small message is registered; the skipped one leaves no row.
  EXPECT_EQ(h.registered(values.AccountId), 1);
}

TEST_F(TransferRun, GetOnlyNewSkipsWhatTheRegisterKnows) {
  auto values = profile(true, false);
  for (int i = 0; i < 3; ++i) server->deliver(popUser, message("m" + QByteArray::number(i), "body\r\n"));
  auto task = h.makeTask(values);
  EXPECT_EQ(h.runOnce(*task), 0);
  EXPECT_EQ(received().size(), 3);
  EXPECT_EQ(h.runOnce(*task), 0);
  EXPECT_EQ(received().size(), 3);
  // After the second run the status names the last of the three messages, all found in the
  // register.
  EXPECT_EQ(task->statusText(), QStringLiteral("message 3 already handled"));
  server->deliver(popUser, message("late", "body\r\n"));
  EXPECT_EQ(h.runOnce(*task), 0);
  EXPECT_EQ(received().size(), 4);
  EXPECT_EQ(server->inboxCount(popUser), 4);  // left on the server
  EXPECT_EQ(h.registered(values.AccountId), 4);

  // A new program start (a new task on the same register) still skips them.
  auto next = h.makeTask(values);
  EXPECT_EQ(h.runOnce(*next), 0);
  EXPECT_EQ(received().size(), 4);

  // The same identifiers under another profile are that profile's to transfer.
  values.AccountId += 1000;
  auto other = h.makeTask(values);
  EXPECT_EQ(h.runOnce(*other), 0);
  // The second account key has no rows yet, so all four messages are copied again: 4 + 4 = 8.
  EXPECT_EQ(received().size(), 8);
}

TEST_F(TransferRun, ACopyMarkedForDeletionGoesWithoutASecondDownload) {
  // The register as a run left it that was cut off before its QUIT (marked), or that
  // ran while mail was left on the server (not marked).
  const struct { const char* name; int marked; bool deleteNow; bool stays; } rows[] = {
      {"copied by a run that meant to delete it", 1, true, false},
      {"copied while mail was left on the server", 0, true, true},
      {"marked, but mail is left on the server now", 1, false, true},
  };
  // Each row uses fresh users and writes the register row by hand before the task runs, so the
  // task starts from the state the row's name describes.
  for (const auto& r : rows) {
    auto values = profile(true, r.deleteNow);
    server->deliver(popUser, message("copied before", "body\r\n"));
    server->deliver(popUser, message("new", "body\r\n"));
    Pop3Client pop;
    ASSERT_TRUE(pop.connectAndLogin(QStringLiteral("127.0.0.1"), server->pop3Port(), values.Pop3Login.toUtf8(),
                                    values.Pop3Password.toUtf8(), 5000));
    // Asks the POP3 server for message 1's identifier directly; an empty reply yields an empty
    // identifier, which the next assertion rejects.
    const QByteArray uidl = pop3::extractUidl(pop.uidl(1).value_or(QByteArray()));
    ASSERT_FALSE(uidl.isEmpty());
    const auto sizes = pop.list();
    ASSERT_TRUE(sizes && sizes->count(1));
    pop.quit();
    {
      // A mark records the size that LIST gave when the copy was made.
      fb::FbTransaction t(h.dm->ZConnection_main);
      // The arguments are the account key, the identifier, the mark (1 or 0) and message 1's size
      // from LIST.
      fb::FbStatement s(h.dm->ZConnection_main, "SELECT RESULT FROM INSERT_UIDLDATA(?, ?, ?, ?)");
      s.select(t, {values.AccountId, uidl, r.marked, sizes->at(1)});
      t.commit();
    }
    auto task = h.makeTask(values);
    EXPECT_EQ(h.runOnce(*task), 0) << r.name;
    EXPECT_EQ(received().size(), 1) << r.name;  // only the new one was downloaded
    // The first row expects 0 left, the second 1 (the unmarked copy stays) and the third 2
    // (nothing is deleted).
    EXPECT_EQ(server->inboxCount(popUser), (r.stays ? 1 : 0) + (r.deleteNow ? 0 : 1)) << r.name;
  }
}

TEST_F(TransferRun, WithoutGetOnlyNewEveryRunTransfersEverythingAgain) {
  auto values = profile(false, false);
  for (int i = 0; i < 2; ++i) server->deliver(popUser, message("m" + QByteArray::number(i), "body\r\n"));
  auto task = h.makeTask(values);
  EXPECT_EQ(h.runOnce(*task), 0);
  EXPECT_EQ(h.runOnce(*task), 0);
  EXPECT_EQ(received().size(), 4);
  // Without GetOnlyNew the register gets no rows, which is why both runs copy both messages: 2 + 2
  // = 4.
  EXPECT_EQ(h.registered(values.AccountId), 0);
}

TEST_F(TransferRun, ARegisteredMessageIsNeitherDownloadedNorDeleted) {
  auto values = profile(true, true);
  server->deliver(popUser, message("old", "seen before\r\n"));
  auto first = h.makeTask(values);
  values.Pop3DeleteAfterTransfer = false;
  // The task was built with deletion on and switched off after creation, so this run registers the
  // message and leaves it on the server.
  first->WriteHandOver(values);
  EXPECT_EQ(h.runOnce(*first), 0);  // registers it, leaves it on the server
  values.Pop3DeleteAfterTransfer = true;
  server->deliver(popUser, message("new", "fresh\r\n"));
  auto task = h.makeTask(values);
  EXPECT_EQ(h.runOnce(*task), 0);
  // Deletion is on again, yet only the new message is removed; the registered one is neither
  // downloaded nor deleted.
  EXPECT_EQ(server->inboxCount(popUser), 1);  // the registered one stays
  // The old message copied by the first run plus the new one.
  EXPECT_EQ(received().size(), 2);
}

TEST_F(TransferRun, EmptyMailboxClosesBothSessionsQuietly) {
  auto task = h.makeTask(profile(true, true));
  EXPECT_EQ(h.runOnce(*task), 0);
  EXPECT_EQ(task->statusText(), QStringLiteral("0 message(s) on POP3 server"));
  ASSERT_TRUE(task->panel());
  // With no messages the bar's maximum stays 0 and the bar is hidden, while the error label stays
  // visible.
  EXPECT_EQ(task->panel()->ProgressBar->maximum(), 0);
  EXPECT_TRUE(task->panel()->ProgressBar->isHidden());
  EXPECT_FALSE(task->panel()->ErrorLabel->isHidden());
  EXPECT_TRUE(h.log.isEmpty());
  EXPECT_TRUE(received().isEmpty());
}

TEST_F(TransferRun, FailuresThatARealServerGives) {
  // The detail after the code's text says what to fix; the code's text stays first.
  const struct { const char* name; std::function<void(TaskHandOver&)> change; ErrorCode code; const char* detail; } rows[] = {
      {"IMAP4 password wrong", [](TaskHandOver& v) { v.Imap4Password = "wrong"; }, err::Imap4Authentication,
       ": login refused: [AUTHENTICATIONFAILED] Authentication failed."},
      {"IMAP4 password empty", [](TaskHandOver& v) { v.Imap4Password.clear(); }, err::Imap4Authentication,
       ": login refused: "},
      {"IMAP4 port closed", [](TaskHandOver& v) { v.Imap4Port = freeLocalPort(); }, err::Imap4Connection,
       ": connection refused"},
      {"IMAP4 host unknown", [](TaskHandOver& v) { v.Imap4Host = "no-such-host.invalid"; }, err::Imap4Connection,
       ": host not found"},
      {"IMAP4 port invalid", [](TaskHandOver& v) { v.Imap4Port = 70000; }, err::Imap4Connection, ""},
      {"POP3 password wrong", [](TaskHandOver& v) { v.Pop3Password = "wrong"; }, err::Pop3Connection,
       ": login refused: [AUTH] Authentication failed."},
      {"POP3 login with a line break", [](TaskHandOver& v) { v.Pop3Login += "\r\nQUIT"; }, err::Pop3Connection,
       ": The user name or password holds a line break"},
      {"folder missing", [](TaskHandOver& v) { v.Imap4DestFolder = "Nirgendwo"; }, err::Imap4FolderSelection, ""},
  };
  for (const auto& r : rows) {
    auto values = profile(true, true);
    // Every row delivers one message, so each failure is also checked to leave the mailbox
    // untouched.
    server->deliver(popUser, message("kept", "must stay\r\n"));
    r.change(values);
    auto task = h.makeTask(values);
    h.log.clear();
    EXPECT_EQ(h.runOnce(*task), r.code) << r.name;
    EXPECT_EQ(server->inboxCount(popUser), 1) << r.name;
    ASSERT_EQ(h.log.size(), 1) << r.name;
    const QString text = ErrorText(r.code) + QString::fromUtf8(r.detail);
    // The log line starts with the profile's name, " - ", the code's text and then the detail.
    EXPECT_TRUE(h.log[0].startsWith(values.AccountName + " - " + text)) << r.name << ": " << h.log[0].toStdString();
    EXPECT_TRUE(task->panel()->ErrorLabel->toolTip().startsWith(text)) << r.name;
    // The label's text has to begin with the code's text only; the detail is checked on the
    // tooltip above.
    EXPECT_TRUE(task->panel()->ErrorLabel->text().startsWith(ErrorText(r.code))) << r.name;
  }
}
