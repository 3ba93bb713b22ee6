// Faults that a real server will not produce on demand, from a scripted peer: each ends
// in its error code, and no message is lost.
#include "DovecotServer.h"
#include "ScriptedServer.h"
#include "Pop3Client.h"
#include "TaskHarness.h"
#include "TcpConnector.h"
#include "TestWait.h"

#include <QElapsedTimer>

#include <condition_variable>
#include <mutex>

using namespace brivelo;
using namespace brivelo::test;

namespace {

// Each test runs the transfer task with a scripted peer standing in for one side and a shared
// Dovecot for the other. Because the server lives for the whole suite, the tests compare counts
// before and after rather than absolute values.
class TransferFaults : public ::testing::Test {
 protected:
  // "source" is the POP3 mailbox and "dest" holds the Archiv folder that receives the moved
  // copies.
  static void SetUpTestSuite() {
    server = new DovecotServer;
    server->addUser(QStringLiteral("dest"), QStringLiteral("pw"));
    server->addUser(QStringLiteral("source"), QStringLiteral("pw"));
    server->createFolder(QStringLiteral("dest"), QStringLiteral("Archiv"));
    ASSERT_TRUE(server->start()) << server->startError().toStdString();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  // Every call takes a new account id from the static counter, so the registration and marks that
  // h keeps per account start empty. Delete after transfer and only-new are on by default.
  TaskHandOver values(quint16 pop3Port, quint16 imapPort) {
    TaskHandOver v;
    v.Pop3Host = v.Imap4Host = QStringLiteral("127.0.0.1");
    v.Pop3Port = pop3Port;
    v.Imap4Port = imapPort;
    v.Pop3Login = QStringLiteral("source");
    v.Pop3Password = QStringLiteral("pw");
    v.Imap4Login = QStringLiteral("dest");
    v.Imap4Password = QStringLiteral("pw");
    v.Imap4DestFolder = QStringLiteral("Archiv");
    v.Pop3GetOnlyNew = true;
    v.Pop3DeleteAfterTransfer = true;
    v.Pop3Timeout = 5;
    // The counter is static and grows across every test in the suite.
    v.AccountId = ++account;
    v.AccountName = QStringLiteral("Faulty");
    return v;
  }
  // Deletes every message in the source mailbox; the deletions take effect with the QUIT. A failed
  // ASSERT returns from this helper only.
  void emptySource() {
    Pop3Client pop;
    ASSERT_TRUE(pop.connectAndLogin(QStringLiteral("127.0.0.1"), server->pop3Port(), "source", "pw", 5000));
    const auto count = pop.stat();
    ASSERT_TRUE(count);
    // POP3 numbers messages from 1, so the loop runs from 1 to the count that STAT reported.
    for (int n = 1; n <= *count; ++n) EXPECT_EQ(pop.dele(n), Pop3Client::Reply::Ok);
    EXPECT_TRUE(pop.quit());
  }
  // The count of messages in dest's Archiv, taken afresh on each call.
  int stored() { return int(server->folderMessages(QStringLiteral("dest"), QStringLiteral("Archiv")).size()); }

  static DovecotServer* server;
  static int account;
  TaskHarness h;
};

DovecotServer* TransferFaults::server = nullptr;
int TransferFaults::account = 0;

// Pieces of a POP3 conversation. The server here offers no CAPA (RFC 1939 alone), so
// nothing goes ahead of its answer.
const QStringList kHello = {"S:+OK ready", "C:CAPA", "S:-ERR unknown command"};
// Login by USER and PASS, each accepted.
const QStringList kLogin = {"C:USER", "S:+OK", "C:PASS", "S:+OK"};
// One message of 40 octets.
const QStringList kStat1 = {"C:STAT", "S:+OK 1 40"};
const QStringList kList1 = {"C:LIST", "S:+OK", "S:1 40", "S:."};
// A single-line UIDL reply for message 1.
const QStringList kUidl1 = {"C:UIDL", "S:+OK 1 uid-1"};
// A short message ended by the "." line.
const QStringList kRetr = {"C:RETR", "S:+OK", "S:Subject: x", "S:", "S:body", "S:."};
const QStringList kDele = {"C:DELE", "S:+OK"};
const QStringList kQuit = {"C:QUIT", "S:+OK bye"};
// The whole session of a mailbox with one message, moved and deleted.
const QStringList kOneMessage = kHello + kLogin + kStat1 + kList1 + kUidl1 + kRetr + kDele + kQuit;

}  // namespace

// Each row scripts one POP3 failure and checks the code, how many copies were stored, whether any
// DELE was sent, and the single log line's ending.
TEST_F(TransferFaults, Pop3FaultsEndInTheirCodeAndLoseNothing) {
  // This greeting offers PIPELINING, which lets the next UIDL travel with the DELE in the
  // two-message rows.
  const QStringList twoHello = {"S:+OK ready", "C:CAPA", "S:+OK", "S:PIPELINING", "S:."};
  // Two messages of 40 octets, the first already retrieved; rows add what follows the first DELE.
  const QStringList twoUntilDele = twoHello + kLogin +
                                   QStringList{"C:STAT", "S:+OK 2 80", "C:LIST", "S:+OK", "S:1 40", "S:2 40", "S:."} +
                                   kUidl1 + kRetr;
  const struct {
    const char* name;
    QStringList script;
    ErrorCode code;
    int stored;
    bool deleSent;
    int logLines;
    // An empty ending matches any line, because endsWith("") is true, so those rows check only the
    // line count.
    const char* logEnds;  // the server's words, after the code's text
  } rows[] = {
      {"-ERR greeting", {"S:-ERR busy"}, err::Pop3Connection, 0, false, 1, "busy"},
      {"-ERR USER", kHello + QStringList{"C:USER", "S:-ERR who"} + kQuit, err::Pop3Connection, 0, false, 1, "who"},
      {"-ERR PASS", kHello + QStringList{"C:USER", "S:+OK", "C:PASS", "S:-ERR denied"} + kQuit, err::Pop3Connection, 0,
       false, 1, "login refused: denied"},
      {"-ERR STAT", kHello + kLogin + QStringList{"C:STAT", "S:-ERR no"} + kQuit, err::Pop3MessageCount, 0, false, 1,
       "Message count retrieval: -ERR no"},
      // The run ends at the first failure: nothing after it could be stored anyway.
      {"-ERR UIDL", kHello + kLogin + kStat1 + kList1 + QStringList{"C:UIDL", "S:-ERR no"} + kQuit, err::Pop3Uidl, 0,
       false, 1, "Message-ID retrieval: -ERR no"},
      {"UIDL answered for another message", kHello + kLogin + kStat1 + kList1 + QStringList{"C:UIDL", "S:+OK 2 uid-2"} + kQuit,
       err::Pop3Uidl, 0, false, 1, "answered for another message: 2 uid-2"},
      // A message the server will not give is skipped, told at every run, and stays.
      {"-ERR RETR", kHello + kLogin + kStat1 + kList1 + kUidl1 + QStringList{"C:RETR", "S:-ERR unreadable"} + kQuit, 0, 0,
       false, 1, "stays there: -ERR unreadable"},
      // A DELE refused: told, and the next message moves.
      {"-ERR DELE", kHello + kLogin + kStat1 + kList1 + kUidl1 + kRetr + QStringList{"C:DELE", "S:-ERR locked"} + kQuit, 0,
       1, true, 1, "stays on the POP3 server: -ERR locked"},
      {"-ERR DELE with the next UIDL sent ahead",
       twoUntilDele + QStringList{"C:DELE", "S:-ERR locked", "C:UIDL", "S:+OK 2 uid-2", "C:RETR", "S:+OK", "S:Subject: y",
                                  "S:", "S:.", "C:DELE", "S:+OK"} +
           kQuit,
       0, 2, true, 1, "stays on the POP3 server: -ERR locked"},
      {"-ERR QUIT", kOneMessage.mid(0, kOneMessage.size() - 1) + QStringList{"S:-ERR failed"}, err::Pop3Disconnection, 1,
       true, 1, "Disconnection: -ERR failed"},
      {"drop at greeting", {"X"}, err::Pop3Connection, 0, false, 1, "the server closed the connection"},
      {"drop after USER", kHello + QStringList{"C:USER", "X"}, err::Pop3Connection, 0, false, 1, ""},
      {"drop at STAT", kHello + kLogin + QStringList{"C:STAT", "X"}, err::Pop3MessageCount, 0, false, 1, ""},
      {"drop at UIDL", kHello + kLogin + kStat1 + kList1 + QStringList{"C:UIDL", "X"}, err::Pop3ConnectionLost, 0, false, 1,
       ""},
      {"drop inside RETR", kHello + kLogin + kStat1 + kList1 + kUidl1 + QStringList{"C:RETR", "S:+OK", "S:Subject: x", "X"},
       err::Pop3ConnectionLost, 0, false, 1, ""},
      // A connection lost at DELE is a loss like any other.
      {"drop at DELE", kHello + kLogin + kStat1 + kList1 + kUidl1 + kRetr + QStringList{"C:DELE", "X"},
       err::Pop3ConnectionLost, 1, true, 1, ""},
      // Two messages: the next UIDL travels with the DELE, so the drop is seen either
      // at once or by that UIDL; both end in the same code.
      {"drop after DELE", twoUntilDele + QStringList{"C:DELE", "S:+OK", "X"}, err::Pop3ConnectionLost, 1, true, 1, ""},
      // A session that went silent is given up: no QUIT waits on it a second time.
      {"silent at STAT", kHello + kLogin + QStringList{"C:STAT", "W"}, err::Pop3MessageCount, 0, false, 1, ""},
      {"silent inside RETR", kHello + kLogin + kStat1 + kList1 + kUidl1 + QStringList{"C:RETR", "S:+OK", "S:Subject: x", "W"},
       err::Pop3ConnectionLost, 0, false, 1, ""},
  };
  // Each row gets a fresh scripted POP3 peer and a new account, while IMAP4 goes to Dovecot.
  for (const auto& r : rows) {
    const int before = stored();
    ScriptedServer pop3(r.script);
    auto task = h.makeTask(values(pop3.port(), server->imapPort()));
    // The reply timeout of 1000 ends the silent and trickling rows within seconds.
    task->ReplyTimeoutMs = 1000;
    h.log.clear();
    EXPECT_EQ(h.runOnce(*task), r.code) << r.name << ": " << h.log.join(" | ").toStdString();
    pop3.waitFinished();
    EXPECT_EQ(stored() - before, r.stored) << r.name;
    const QStringList lines = pop3.clientLines();
    bool dele = false;
    // A line starting with DELE anywhere in the session counts as sent.
    for (const QString& l : lines) dele = dele || l.startsWith(QLatin1String("DELE"));
    EXPECT_EQ(dele, r.deleSent) << r.name << ": " << lines.join(QLatin1String(" | ")).toStdString();
    ASSERT_EQ(h.log.size(), r.logLines) << r.name << ": " << h.log.join(" | ").toStdString();
    if (r.logLines > 0) EXPECT_TRUE(h.log.last().endsWith(QLatin1String(r.logEnds))) << r.name << ": " << h.log.last().toStdString();
  }
}

// The POP3 side is Dovecot holding one message, and the IMAP4 side refuses its APPEND, either
// before or after the literal.
TEST_F(TransferFaults, RefusedAppendDeletesNothingAndRegistersNothing) {
  const QByteArray m = "Subject: keep me\r\n\r\nbody\r\n";
  server->deliver(QStringLiteral("source"), m);
  const struct { const char* name; QStringList appendReply; } rows[] = {
      {"refused before the literal", {"S:B3 NO [OVERQUOTA] quota exceeded", "C:LOGOUT"}},
      {"refused after the literal", {"S:+ go on", "L", "S:B3 NO [OVERQUOTA] quota exceeded", "C:LOGOUT"}},
  };
  for (const auto& r : rows) {
    // LOGIN is B1, SELECT B2, APPEND B3 and LOGOUT B4.
    ScriptedServer imap(QStringList{"S:* OK [CAPABILITY IMAP4rev1] ready", "C:LOGIN", "S:B1 OK [CAPABILITY IMAP4rev1] logged in", "C:SELECT", "S:B2 OK selected",
                                    "C:APPEND"} +
                        r.appendReply + QStringList{"S:* BYE", "S:B4 OK bye"});
    auto values = this->values(server->pop3Port(), imap.port());
    auto task = h.makeTask(values);
    EXPECT_EQ(h.runOnce(*task), err::Imap4Storage) << r.name;
    imap.waitFinished();
    const QStringList lines = imap.clientLines();
    ASSERT_GE(lines.size(), 4) << r.name;
    // The third client line is the APPEND, with a synchronising literal of the message's size.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("B3 APPEND \"Archiv\" {%1}").arg(m.size()))) << lines[2].toStdString();
    // After a refused APPEND the client still logs out.
    EXPECT_EQ(lines.last(), QStringLiteral("B4 LOGOUT")) << r.name << ": " << lines.join(" | ").toStdString();
    // The message stays in the source mailbox, so the second row moves the same one.
    EXPECT_EQ(server->inboxCount(QStringLiteral("source")), 1) << r.name;
    // Nothing is registered for the account, so a later run would copy the message again.
    EXPECT_EQ(h.registered(values.AccountId), 0) << r.name;
  }
}

// Each row checks the LOGIN line built from the login values; the peer refuses the login and the
// run ends in Imap4Authentication.
TEST_F(TransferFaults, LoginValuesTravelSafely) {
  // In the last row the password "pw\r\nB2 DELETE INBOX" is 2 + 2 + 15 = 19 bytes. It goes as the
  // literal {19}, so its line break cannot end the command and make the rest a command of its own.
  const struct { const char* name; QString login, password; QString loginLine; } rows[] = {
      {"plain", "dest", "pw", "B1 LOGIN \"dest\" \"pw\""},
      {"empty password: the user name alone", "dest", "", "B1 LOGIN \"dest\""},
      {"pre-quoted kept as typed", "\"dest\"", "\"pw\"", "B1 LOGIN \"dest\" \"pw\""},
      {"inner quote escaped", "de\"st", "p\\w", "B1 LOGIN \"de\\\"st\" \"p\\\\w\""},
      {"line break as a literal", "dest", "pw\r\nB2 DELETE INBOX", "B1 LOGIN \"dest\" {19}"},
  };
  for (const auto& r : rows) {
    ScriptedServer imap({"S:* OK [CAPABILITY IMAP4rev1] ready", "C:LOGIN", "S:B1 NO denied", "C:LOGOUT", "S:B2 OK"});
    auto v = values(server->pop3Port(), imap.port());
    v.Imap4Login = r.login;
    v.Imap4Password = r.password;
    auto task = h.makeTask(v);
    EXPECT_EQ(h.runOnce(*task), err::Imap4Authentication) << r.name;
    imap.waitFinished();
    const QStringList lines = imap.clientLines();
    ASSERT_FALSE(lines.isEmpty()) << r.name;
    EXPECT_EQ(lines[0], r.loginLine) << r.name;
    // No line may start a B2 DELETE, which is what the injected text would be if it were read as a
    // command.
    for (const QString& l : lines) EXPECT_FALSE(l.startsWith(QLatin1String("B2 DELETE"))) << r.name;
  }
}

// A PREAUTH greeting starts the session already authenticated, so the client's first command,
// tagged B1, is SELECT, with no LOGIN before it.
TEST_F(TransferFaults, PreauthGreetingNeedsNoLogin) {
  ScriptedServer imap({"S:* PREAUTH [CAPABILITY IMAP4rev1] welcome", "C:SELECT", "S:B1 NO no such folder", "C:LOGOUT", "S:B2 OK"});
  auto task = h.makeTask(values(server->pop3Port(), imap.port()));
  EXPECT_EQ(h.runOnce(*task), err::Imap4FolderSelection);
  imap.waitFinished();
  EXPECT_EQ(imap.clientLines().value(0), QStringLiteral("B1 SELECT \"Archiv\""));
}

// Both messages must move and both DELEs be sent. Where pipelining is not offered, a UIDL sent
// ahead of the DELE reply would be lost at "D" and the run would not end in 0.
TEST_F(TransferFaults, CommandsGoAheadOnlyWhenTheServerOffersPipelining) {
  // Two messages moved with delete on; "D" makes the peer drop whatever was sent ahead.
  const struct { const char* name; QStringList capa; bool dropsSentAhead; } rows[] = {
      {"no PIPELINING, one command at a time", {"S:+OK", "S:TOP", "S:UIDL", "S:."}, true},
      {"no CAPA at all", {"S:-ERR unknown command"}, true},
      {"PIPELINING offered", {"S:+OK", "S:UIDL", "S:PIPELINING", "S:."}, false},
  };
  // The dropsSentAhead rows are the two that do not offer PIPELINING.
  for (const auto& r : rows) {
    const int before = stored();
    QStringList script = {"S:+OK ready", "C:CAPA"};
    script += r.capa;
    script += kLogin + QStringList{"C:STAT", "S:+OK 2 80", "C:LIST", "S:+OK", "S:1 40", "S:2 40", "S:.", "C:UIDL",
                                   "S:+OK 1 uid-1", "C:RETR", "S:+OK", "S:Subject: one", "S:", "S:.", "C:DELE"};
    if (r.dropsSentAhead) script += QStringList{"D"};
    script += QStringList{"S:+OK", "C:UIDL", "S:+OK 2 uid-2", "C:RETR", "S:+OK", "S:Subject: two", "S:", "S:.",
                          "C:DELE", "S:+OK", "C:QUIT", "S:+OK bye"};
    ScriptedServer pop3(script);
    auto task = h.makeTask(values(pop3.port(), server->imapPort()));
    // A reply timeout of 3000 makes a lost command fail the row instead of hanging it.
    task->ReplyTimeoutMs = 3000;
    EXPECT_EQ(h.runOnce(*task), 0) << r.name << ": " << pop3.clientLines().join(" | ").toStdString();
    pop3.waitFinished();
    EXPECT_EQ(stored() - before, 2) << r.name;
    EXPECT_EQ(pop3.clientLines().filter(QStringLiteral("DELE")).size(), 2) << r.name;
  }
}

TEST_F(TransferFaults, AMissingOrRefusedGreetingEndsTheConnectionStepAtOnce) {
  // The reply timeout is far longer than the connect timeout: the greeting must be
  // waited for with the latter, and nothing is sent to a peer that holds no session.
  const struct { const char* name; bool pop3; QStringList script; ErrorCode code; } rows[] = {
      {"POP3 silent", true, {"W"}, err::Pop3Connection},
      {"POP3 trickling", true, {"P"}, err::Pop3Connection},
      {"POP3 refused", true, {"S:-ERR busy", "W"}, err::Pop3Connection},
      {"IMAP4 silent", false, {"W"}, err::Imap4Connection},
      {"IMAP4 trickling", false, {"P"}, err::Imap4Connection},
      {"IMAP4 refused", false, {"S:* BYE too many connections", "W"}, err::Imap4Connection},
  };
  for (const auto& r : rows) {
    ScriptedServer peer(r.script);
    // Only the side under test is scripted; the other side is Dovecot.
    auto v = r.pop3 ? values(peer.port(), server->imapPort()) : values(server->pop3Port(), peer.port());
    // This is set for every row, the IMAP4 ones included, and the 20000 bound can hold only if it
    // limits their greeting wait too.
    v.Pop3Timeout = 1;
    auto task = h.makeTask(v);
    // A reply timeout of 100000 would break the 20000 bound, so the greeting wait must not use it.
    task->ReplyTimeoutMs = 100000;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(h.runOnce(*task), r.code) << r.name;
    EXPECT_LT(clock.elapsed(), 20000) << r.name;
    EXPECT_TRUE(peer.waitFinished()) << r.name;  // the client went at once
    // No QUIT or LOGOUT reaches a peer that never gave a valid greeting.
    EXPECT_TRUE(peer.clientLines().isEmpty()) << r.name << ": " << peer.clientLines().join(" | ").toStdString();
  }
}

// The peer keeps sending single bytes inside RETR. The run must still end within the bound, with
// Pop3ConnectionLost and nothing stored.
TEST_F(TransferFaults, ATricklingAnswerIsBoundedByTheReplyTimeoutAndItsBytes) {
  // One byte every 100 ms never leaves a second of silence, yet the run ends.
  ScriptedServer pop3(kHello + kLogin + kStat1 + kList1 + kUidl1 + QStringList{"C:RETR", "S:+OK", "S:Subject: x", "P"});
  auto task = h.makeTask(values(pop3.port(), server->imapPort()));
  task->ReplyTimeoutMs = 1000;
  const int before = stored();
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(h.runOnce(*task), err::Pop3ConnectionLost);
  EXPECT_LT(clock.elapsed(), 20000);
  EXPECT_EQ(stored(), before);
}

// The task runs on a worker thread while the main thread waits for the peer to reach a point in
// its script, then requests a stop. The stop must end the run with no error, and only a copy
// confirmed before it may count.
TEST_F(TransferFaults, AStopEndsEveryWaitAndKeepsTheMessageInHand) {
  const struct { const char* name; QStringList script; QString reached; } rows[] = {
      {"trickling RETR", kHello + kLogin + kStat1 + kList1 + kUidl1 + QStringList{"C:RETR", "S:+OK", "S:Subject: x", "P"},
       QStringLiteral("RETR 1")},
      {"silent greeting", {"W"}, QString()},
      {"silent after DELE", kHello + kLogin + kStat1 + kList1 + kUidl1 + kRetr + QStringList{"C:DELE", "W"},
       QStringLiteral("DELE 1")},
  };
  for (const auto& r : rows) {
    const int before = stored();
    ScriptedServer pop3(r.script);
    auto v = values(pop3.port(), server->imapPort());
    v.Pop3Timeout = 0;  // no connect limit: only the stop ends the wait for the greeting
    auto task = h.makeTask(v);
    // Ten minutes of reply timeout leaves the stop as the only thing that can end these waits
    // within the bounds below.
    task->ReplyTimeoutMs = 600000;
    h.log.clear();
    ErrorCode code = 0;
    std::atomic<bool> done{false};
    // RunOnce is called directly on its own thread, so the main thread stays free to watch the
    // peer and request the stop.
    std::thread worker([&] {
      code = task->RunOnce();
      done = true;
    });
    EXPECT_TRUE(waitUntil([&] {
      // An empty reached means the row waits only for the connection to be accepted, in the
      // silent-greeting case.
      return r.reached.isEmpty() ? pop3.accepted() : pop3.clientLines().contains(r.reached);
    }, 20000)) << r.name;
    task->setCancelRequested(true);
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 5000)) << r.name << ": the stop did not end the wait";
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_EQ(code, 0) << r.name;  // a stop is no failure of the server's
    EXPECT_TRUE(h.log.isEmpty()) << r.name;
    const bool stored1 = stored() > before;
    // Only the session stopped after its DELE had its APPEND confirmed before the stop. The copy
    // is kept, and registered below.
    EXPECT_EQ(stored1, r.reached == QLatin1String("DELE 1")) << r.name;  // only a copy confirmed before the stop
    EXPECT_EQ(h.registered(v.AccountId), stored1 ? 1 : 0) << r.name;
  }
}

// The IMAP4 peer refuses the first APPEND for a reason tied to that message. The run must still
// end in 0, move the second message, leave the first in the source and log one line naming it.
TEST_F(TransferFaults, AMessageRefusedForItselfIsSkippedAndTheNextMoves) {
  const QByteArray first = "Subject: too big for them\r\n\r\nbody\r\n";
  const QByteArray second = "Subject: fine\r\n\r\nbody\r\n";
  const struct { const char* name; QStringList greeting, firstAppend, secondAppend; QString reason; } rows[] = {
      {"[TOOBIG] before the literal", {"S:* OK [CAPABILITY IMAP4rev1] ready"}, {"S:B3 NO [TOOBIG] Message too large"},
       {"S:+ go on", "L", "S:B4 OK appended"}, QStringLiteral("NO [TOOBIG] Message too large")},
      {"[LIMIT] after the literal", {"S:* OK [CAPABILITY IMAP4rev1] ready"}, {"S:+ go on", "L", "S:B3 NO [LIMIT] Too many headers"},
       {"S:+ go on", "L", "S:B4 OK appended"}, QStringLiteral("NO [LIMIT] Too many headers")},
      {"[TOOBIG] after a LITERAL+ literal", {"S:* OK [CAPABILITY IMAP4rev1 LITERAL+] ready"},
       {"L", "S:B3 NO [TOOBIG] Message too large"}, {"L", "S:B4 OK appended"},
       QStringLiteral("NO [TOOBIG] Message too large")},
  };
  for (const auto& r : rows) {
    // The source is emptied first, so it holds exactly these two messages in this order.
    emptySource();
    server->deliver(QStringLiteral("source"), first);
    server->deliver(QStringLiteral("source"), second);
    // The LOGIN reply is the greeting line with "* OK" turned into "B1 OK", so both carry the same
    // capabilities, LITERAL+ included in the last row.
    ScriptedServer imap(r.greeting + QStringList{"C:LOGIN", QString(r.greeting[0]).replace("S:* OK", "S:B1 OK"), "C:SELECT", "S:B2 OK selected", "C:APPEND"} +
                        r.firstAppend + QStringList{"C:APPEND"} + r.secondAppend +
                        QStringList{"C:LOGOUT", "S:* BYE", "S:B5 OK bye"});
    auto v = values(server->pop3Port(), imap.port());
    auto task = h.makeTask(v);
    h.log.clear();
    EXPECT_EQ(h.runOnce(*task), 0) << r.name << ": " << h.log.join(" | ").toStdString();
    imap.waitFinished();
    const QStringList lines = imap.clientLines();
    EXPECT_EQ(lines.filter(QStringLiteral("APPEND")).size(), 2) << r.name << ": " << lines.join(" | ").toStdString();
    // A literal is counted only where the first APPEND's script has an "L" step, so the count is 2
    // when the literal was sent and 1 when the refusal came before it.
    EXPECT_EQ(lines.filter(QStringLiteral("<literal")).size(), r.firstAppend.contains("L") ? 2 : 1) << r.name;
    EXPECT_EQ(server->inboxCount(QStringLiteral("source")), 1) << r.name;  // the refused one stays, undeleted
    EXPECT_EQ(h.registered(v.AccountId), 1) << r.name;
    ASSERT_EQ(h.log.size(), 1) << r.name;
    // Worked through: the first message is 25 + 2 + 2 + 4 + 2 = 35 bytes, so the line must contain
    // "Message 1 (35 bytes)".
    EXPECT_TRUE(h.log[0].contains(QStringLiteral("Message 1 (%1 bytes)").arg(first.size()))) << h.log[0].toStdString();
    EXPECT_TRUE(h.log[0].endsWith(r.reason)) << h.log[0].toStdString();
  }
}

namespace {

// A resolver that never answers until the test ends.
std::mutex resolverLock;
// The wait holds every lookup until the test sets the flag, which it does only after all rows have
// ended.
std::condition_variable resolverRelease;
bool resolverReleased = false;
// Once released, a lookup returns no addresses with "released" as its error.
QList<QHostAddress> silentResolver(const QString&, QString* error) {
  std::unique_lock lock(resolverLock);
  resolverRelease.wait(lock, [] { return resolverReleased; });
  *error = QStringLiteral("released");
  return {};
}

}  // namespace

TEST_F(TransferFaults, ANameLookUpThatNeverAnswersIsBoundedByTheConnectTimeout) {
  // Every row's lookup of the unanswerable name blocks, so only the connect limit can end the run.
  net::setResolver(silentResolver);
  const struct { const char* name; bool pop3; ErrorCode code; } rows[] = {
      {"IMAP4 host", false, err::Imap4Connection},
      {"POP3 host", true, err::Pop3Connection},
  };
  for (const auto& r : rows) {
    auto v = values(server->pop3Port(), server->imapPort());
    (r.pop3 ? v.Pop3Host : v.Imap4Host) = QStringLiteral("mail.never-answers.test");
    v.Pop3Timeout = 1;
    auto task = h.makeTask(v);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(h.runOnce(*task), r.code) << r.name;
    EXPECT_LT(clock.elapsed(), 20000) << r.name;
  }
  // The hook is removed before the blocked lookups are released.
  net::setResolver(nullptr);
  {
    std::lock_guard lock(resolverLock);
    // The flag is set under the lock, so a waiter cannot miss it between checking the predicate
    // and sleeping; notify_all then wakes every blocked lookup.
    resolverReleased = true;
  }
  resolverRelease.notify_all();
}

// RETR announces 268435456 octets but delivers a single short line. The received message must hold
// only that line, and its capacity must stay under 1 << 20 bytes, so the announced size is not
// used to reserve space.
TEST_F(TransferFaults, AnAnnouncedSizeAllocatesNothing) {
  ScriptedServer pop3({"S:+OK ready", "C:CAPA", "S:-ERR", "C:USER", "S:+OK", "C:PASS", "S:+OK", "C:RETR", "S:+OK 268435456 octets",
                       "S:small", "S:.", "C:QUIT", "S:+OK"});
  Pop3Client pop;
  // connectAndLogin sends only CAPA, USER and PASS, which is why the script has no STAT before
  // RETR.
  ASSERT_TRUE(pop.connectAndLogin(QStringLiteral("127.0.0.1"), pop3.port(), "u", "p", 5000));
  QByteArray message;
  EXPECT_EQ(pop.retr(1, &message), Pop3Client::Fetch::Ok);
  EXPECT_EQ(message, "small\r\n");
  EXPECT_LT(message.capacity(), 1 << 20);
  EXPECT_TRUE(pop.quit());
}

// A session cut off before its QUIT leaves its copied messages on the server, marked
// with their size. The next run with delete on deletes such a message without a second
// download while LIST still gives that size; a message of another size is new mail
// under an old identifier, and is handled as any registered one.
TEST_F(TransferFaults, AMarkDeletesWithoutADownloadOnlyWhileTheSizeIsTheSame) {
  // In the "another size" rows, LIST gives 41 where 40 was marked. With only-new on, the message
  // is skipped as already handled; with it off, it is copied and deleted again.
  const struct { const char* name; bool onlyNew; int size; bool retr, dele; } rows[] = {
      {"only new, same size", true, 40, false, true},
      {"only new, another size: already handled", true, 41, false, false},
      {"every message, same size", false, 40, false, true},
      {"every message, another size: copied again", false, 41, true, true},
  };
  for (const auto& r : rows) {
    // Port 0 is a placeholder; each session below sets the port of its own peer.
    auto v = values(0, server->imapPort());
    v.Pop3GetOnlyNew = r.onlyNew;
    const int before = stored();
    {
      // The first session copies and deletes the message, then loses the connection at QUIT, so
      // the deletion never takes effect and the message stays marked.
      ScriptedServer cutOff(kHello + kLogin + kStat1 + kList1 + kUidl1 + kRetr + kDele + QStringList{"C:QUIT", "X"});
      v.Pop3Port = cutOff.port();
      auto task = h.makeTask(v);
      EXPECT_EQ(h.runOnce(*task), err::Pop3Disconnection) << r.name;
      cutOff.waitFinished();
    }
    EXPECT_EQ(stored() - before, 1) << r.name;
    // One mark records the copied message and its size.
    EXPECT_EQ(h.marked(v.AccountId), 1) << r.name;
    QStringList script = kHello + kLogin + kStat1 +
                         QStringList{"C:LIST", "S:+OK", QStringLiteral("S:1 %1").arg(r.size), "S:."} + kUidl1;
    // A RETR and a DELE appear in the next session's script only where the row expects the client
    // to send them.
    if (r.retr) script += kRetr;
    if (r.dele) script += kDele;
    script += kQuit;
    ScriptedServer next(script);
    v.Pop3Port = next.port();
    auto task = h.makeTask(v);
    h.log.clear();
    EXPECT_EQ(h.runOnce(*task), 0) << r.name << ": " << h.log.join(" | ").toStdString();
    next.waitFinished();
    const QStringList lines = next.clientLines();
    EXPECT_EQ(lines.filter(QStringLiteral("RETR")).size(), r.retr ? 1 : 0) << r.name << ": " << lines.join(" | ").toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("DELE")).size(), r.dele ? 1 : 0) << r.name << ": " << lines.join(" | ").toStdString();
    // Only the row that copies again adds a second stored copy.
    EXPECT_EQ(stored() - before, r.retr ? 2 : 1) << r.name;
    // A DELE applied by QUIT ends its mark; the entry stays.
    EXPECT_EQ(h.marked(v.AccountId), r.dele ? 0 : 1) << r.name;
    // The re-copied message keeps the single registered entry under its identifier.
    EXPECT_EQ(h.registered(v.AccountId), 1) << r.name;
  }
}

// A refused DELE is told, and ends the message's mark: the next run neither downloads
// the message nor sends the same DELE again, and the mailbox goes on moving.
TEST_F(TransferFaults, ARefusedDeleteIsToldOnceAndNotRepeated) {
  // Port 0 is replaced by the peer's port before each run.
  auto v = values(0, server->imapPort());
  const int before = stored();
  {
    ScriptedServer pop3(kHello + kLogin + kStat1 + kList1 + kUidl1 + kRetr + QStringList{"C:DELE", "S:-ERR locked"} + kQuit);
    v.Pop3Port = pop3.port();
    auto task = h.makeTask(v);
    h.log.clear();
    // A refused DELE is no failure of the run; it is told in one log line.
    EXPECT_EQ(h.runOnce(*task), 0);
    EXPECT_EQ(h.log.size(), 1);
  }
  // The refused DELE leaves no mark behind, while the message itself is registered.
  EXPECT_EQ(h.marked(v.AccountId), 0);
  EXPECT_EQ(h.registered(v.AccountId), 1);
  // The second session scripts no RETR and no DELE, so any attempt at either would break the
  // script.
  ScriptedServer pop3(kHello + kLogin + kStat1 + kList1 + kUidl1 + kQuit);
  v.Pop3Port = pop3.port();
  auto task = h.makeTask(v);
  h.log.clear();
  EXPECT_EQ(h.runOnce(*task), 0);
  pop3.waitFinished();
  EXPECT_TRUE(h.log.isEmpty()) << h.log.join(" | ").toStdString();
  EXPECT_EQ(pop3.clientLines().filter(QStringLiteral("DELE")).size(), 0) << pop3.clientLines().join(" | ").toStdString();
  EXPECT_EQ(stored() - before, 1);
}

// A message the POP3 server will not give is skipped; the rest of the mailbox moves.
TEST_F(TransferFaults, AnUnreadableMessageIsSkippedAndTheRestMoves) {
  // RETR 1 is refused, so the client moves on to UIDL 2, then RETR 2, DELE 2 and QUIT.
  const QStringList script = kHello + kLogin +
                             QStringList{"C:STAT", "S:+OK 2 80", "C:LIST", "S:+OK", "S:1 40", "S:2 40", "S:.", "C:UIDL",
                                         "S:+OK 1 uid-1", "C:RETR", "S:-ERR unreadable", "C:UIDL", "S:+OK 2 uid-2"} +
                             kRetr + kDele + kQuit;
  // values() gives each run a new account, so the second run starts with nothing registered and
  // behaves exactly as the first.
  for (int run = 0; run < 2; ++run) {  // told at every run, as it stays on the server
    ScriptedServer pop3(script);
    auto v = values(pop3.port(), server->imapPort());
    const int before = stored();
    auto task = h.makeTask(v);
    h.log.clear();
    EXPECT_EQ(h.runOnce(*task), 0) << h.log.join(" | ").toStdString();
    pop3.waitFinished();
    EXPECT_EQ(stored() - before, 1);
    // The unreadable message is never deleted; only message 2 is.
    EXPECT_EQ(pop3.clientLines().filter(QStringLiteral("DELE")), QStringList{QStringLiteral("DELE 2")});
    ASSERT_EQ(h.log.size(), 1);
    EXPECT_TRUE(h.log[0].contains(QStringLiteral("Message 1 was refused by the POP3 server"))) << h.log[0].toStdString();
    EXPECT_EQ(h.registered(v.AccountId), 1);
  }
}

// What CAPA offers decides what goes before the login: UTF8 (RFC 6856, so that Courier
// serves messages with UTF-8 headers as they are), and the login delay (RFC 2449, which
// Cyrus announces) that the next check waits for, told once.
TEST_F(TransferFaults, CapaDecidesWhatGoesBeforeTheLoginAndWhenTheNextOneMayCome) {
  // Each row runs twice with the same task, and one log line over both runs is allowed for a login
  // delay. A row with LOGIN-DELAY 60 expects the next wait to be between 30000 and 60000. The
  // per-user row replaces its 900 with the 120 sent after the login, giving 90000 to 120000.
  const struct {
    const char* name;
    QStringList capa, afterLogin;
    QStringList firstLines;
    qint64 waitAtLeastMs, waitAtMostMs;
  } rows[] = {
      {"no CAPA", {"S:-ERR unknown"}, {}, {"CAPA", "USER source"}, 0, 0},
      {"UTF8 offered", {"S:+OK", "S:UTF8 USER", "S:.", "C:UTF8", "S:+OK UTF8 enabled"}, {}, {"CAPA", "UTF8", "USER source"},
       0, 0},
      {"LOGIN-DELAY", {"S:+OK", "S:LOGIN-DELAY 60", "S:."}, {}, {"CAPA", "USER source"}, 30000, 60000},
      {"LOGIN-DELAY per user, told after the login", {"S:+OK", "S:LOGIN-DELAY 900 USER", "S:."},
       {"C:CAPA", "S:+OK", "S:LOGIN-DELAY 120", "S:."}, {"CAPA", "USER source", "PASS pw", "CAPA"}, 90000, 120000},
  };
  for (const auto& r : rows) {
    auto v = values(0, server->imapPort());
    // With no check interval, the next wait comes from the login delay alone, or is 0 where none
    // was offered.
    v.CheckInterval = 0;
    auto task = h.makeTask(v);
    h.log.clear();
    for (int run = 0; run < 2; ++run) {
      ScriptedServer pop3(QStringList{"S:+OK ready", "C:CAPA"} + r.capa + kLogin + r.afterLogin +
                          QStringList{"C:STAT", "S:+OK 0 0"} + kQuit);
      v.Pop3Port = pop3.port();
      // Only the port is rewritten on the same task object, so the log check after both runs shows
      // the delay is told once, not at every run.
      task->WriteHandOver(v);
      EXPECT_EQ(h.runOnce(*task), 0) << r.name << ": " << h.log.join(" | ").toStdString();
      pop3.waitFinished();
      // Only the start of the session is compared: the lines up to and including the login, plus
      // the CAPA that follows it in the per-user row.
      EXPECT_EQ(pop3.clientLines().mid(0, r.firstLines.size()), r.firstLines) << r.name;
      // What is left of the delay, counted from the login a moment ago (bounds loose
      // enough for a slow machine).
      const qint64 wait = task->NextWaitMs();
      EXPECT_GE(wait, r.waitAtLeastMs) << r.name;
      EXPECT_LE(wait, r.waitAtMostMs) << r.name;
    }
    EXPECT_EQ(h.log.size(), r.waitAtLeastMs > 0 ? 1 : 0) << r.name << ": " << h.log.join(" | ").toStdString();
  }
}

// Where the IMAP4 server offers UTF8=ACCEPT (RFC 6855), a message whose header holds
// 8-bit bytes travels in its UTF8 form, which the server may not alter (Cyrus replaces
// such bytes in a plain APPEND); everything else keeps the plain APPEND.
TEST_F(TransferFaults, EightBitHeadersTravelInTheirUtf8FormWhereOffered) {
  // The 8-bit bytes sit in the Subject header here, and only in the body of the next message.
  const QByteArray eightBit = "Subject: Gr\xC3\xBC\xC3\x9F" "e\r\n\r\nbody\r\n";
  const QByteArray ascii = "Subject: plain\r\n\r\nGr\xC3\xBC\xC3\x9F" "e in the body\r\n";
  const struct { const char* name; bool offered; QByteArray message; bool utf8Form; } rows[] = {
      {"offered, 8-bit header", true, eightBit, true},
      {"offered, ASCII header", true, ascii, false},
      {"not offered, 8-bit header", false, eightBit, false},
  };
  for (const auto& r : rows) {
    emptySource();
    server->deliver(QStringLiteral("source"), r.message);
    const QString caps = r.offered ? QStringLiteral("[CAPABILITY IMAP4rev1 ENABLE UTF8=ACCEPT]")
                                   : QStringLiteral("[CAPABILITY IMAP4rev1]");
    // The same capability list goes in the greeting and in the LOGIN reply.
    QStringList script = {"S:* OK " + caps + " hi", "C:LOGIN", "S:B1 OK " + caps + " in"};
    int tag = 2;
    // ENABLE takes a tag only where it is offered. The tags then run SELECT B3, APPEND B4 and
    // LOGOUT B5; without it, B2, B3 and B4.
    if (r.offered) script += QStringList{"C:ENABLE", "S:* ENABLED UTF8=ACCEPT", QStringLiteral("S:B%1 OK").arg(tag++)};
    script += QStringList{"C:SELECT", QStringLiteral("S:B%1 OK").arg(tag++), "C:APPEND", "S:+ go on", "L",
                          QStringLiteral("S:B%1 OK appended").arg(tag++), "C:LOGOUT", "S:* BYE",
                          QStringLiteral("S:B%1 OK").arg(tag)};
    ScriptedServer imap(script);
    auto task = h.makeTask(values(server->pop3Port(), imap.port()));
    EXPECT_EQ(h.runOnce(*task), 0) << r.name << ": " << h.log.join(" | ").toStdString();
    imap.waitFinished();
    const QStringList appends = imap.clientLines().filter(QStringLiteral("APPEND"));
    ASSERT_EQ(appends.size(), 1) << r.name << ": " << imap.clientLines().join(" | ").toStdString();
    // The UTF8 form wraps the literal as "UTF8 (~{n}", while the plain form is "{n}". Both use the
    // full message size.
    const QString form = r.utf8Form ? QStringLiteral(" UTF8 (~{%1}").arg(r.message.size())
                                    : QStringLiteral(" {%1}").arg(r.message.size());
    EXPECT_TRUE(appends[0].endsWith(form)) << r.name << ": " << appends[0].toStdString();
    // A successful move deletes the message from the source mailbox.
    EXPECT_EQ(server->inboxCount(QStringLiteral("source")), 0) << r.name;
  }
}

// LOGIN is never sent where the server lists LOGINDISABLED (RFC 3501 6.2.3), whether it
// said so in its greeting or when asked; the failure says what to choose.
TEST_F(TransferFaults, NoLoginWhereTheServerDisablesIt) {
  // In the first script LOGINDISABLED is in the greeting, so the only command is LOGOUT as B1. In
  // the second it arrives in the CAPABILITY reply.
  const QStringList rows[] = {
      {"S:* OK [CAPABILITY IMAP4rev1 LOGINDISABLED] hi", "C:LOGOUT", "S:* BYE", "S:B1 OK"},
      {"S:* OK hi", "C:CAPABILITY", "S:* CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED", "S:B1 OK", "C:LOGOUT", "S:* BYE",
       "S:B2 OK"},
  };
  for (const auto& script : rows) {
    ScriptedServer imap(script);
    auto task = h.makeTask(values(server->pop3Port(), imap.port()));
    h.log.clear();
    EXPECT_EQ(h.runOnce(*task), err::Imap4Authentication);
    imap.waitFinished();
    // No line may carry a LOGIN command with arguments.
    for (const QString& line : imap.clientLines()) EXPECT_FALSE(line.contains(QLatin1String("LOGIN "))) << line.toStdString();
    ASSERT_EQ(h.log.size(), 1);
    // The single log line ends by naming the two security settings to choose.
    EXPECT_TRUE(h.log[0].endsWith(QStringLiteral("choose STARTTLS or SSL/TLS"))) << h.log[0].toStdString();
  }
}

// The server's own words follow the text of every failing IMAP4 step.
TEST_F(TransferFaults, TheServersWordsFollowAFailingImapStep) {
  // The delivered message gives the APPEND row something to store; both rows fail, so it stays in
  // the source until the emptySource at the end.
  server->deliver(QStringLiteral("source"), "Subject: stays\r\n\r\nbody\r\n");
  const struct { const char* name; QStringList steps; ErrorCode code; const char* words; } rows[] = {
      {"SELECT", {"C:SELECT", "S:B2 NO Mailbox does not exist, or must be subscribed to.", "C:LOGOUT", "S:B3 OK"},
       err::Imap4FolderSelection, "Destination folder selection: NO Mailbox does not exist, or must be subscribed to."},
      {"APPEND", {"C:SELECT", "S:B2 OK", "C:APPEND", "S:B3 NO [OVERQUOTA] Quota exceeded", "C:LOGOUT", "S:B4 OK"},
       err::Imap4Storage, "message storage: NO [OVERQUOTA] Quota exceeded"},
  };
  for (const auto& r : rows) {
    ScriptedServer imap(QStringList{"S:* OK [CAPABILITY IMAP4rev1] hi", "C:LOGIN", "S:B1 OK [CAPABILITY IMAP4rev1] in"} +
                        r.steps);
    auto task = h.makeTask(values(server->pop3Port(), imap.port()));
    h.log.clear();
    EXPECT_EQ(h.runOnce(*task), r.code) << r.name;
    ASSERT_EQ(h.log.size(), 1) << r.name;
    // The log line ends with the step's own text followed by the server's reply word for word.
    EXPECT_TRUE(h.log[0].endsWith(QLatin1String(r.words))) << h.log[0].toStdString();
  }
  // Whatever is left in the source mailbox is removed, so later tests start from an empty mailbox.
  emptySource();
}
