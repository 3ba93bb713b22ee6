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

class TransferFaults : public ::testing::Test {
 protected:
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
    v.AccountId = ++account;
    v.AccountName = QStringLiteral("Faulty");
    return v;
  }
  void emptySource() {
    Pop3Client pop;
    ASSERT_TRUE(pop.connectAndLogin(QStringLiteral("127.0.0.1"), server->pop3Port(), "source", "pw", 5000));
    const auto count = pop.stat();
    ASSERT_TRUE(count);
    for (int n = 1; n <= *count; ++n) EXPECT_TRUE(pop.dele(n));
    EXPECT_TRUE(pop.quit());
  }
  int stored() { return int(server->folderMessages(QStringLiteral("dest"), QStringLiteral("Archiv")).size()); }

  static DovecotServer* server;
  static int account;
  TaskHarness h;
};

DovecotServer* TransferFaults::server = nullptr;
int TransferFaults::account = 0;

// The POP3 conversation of a mailbox with one message, up to (not including) `step`.
QStringList pop3Until(const QString& step) {
  const QStringList full = {"S:+OK ready",   "C:USER",        "S:+OK",          "C:PASS",     "S:+OK",
                            "C:STAT",        "S:+OK 1 40",    "C:UIDL",         "S:+OK 1 uid-1", "C:RETR",
                            "S:+OK",         "S:Subject: x",  "S:",             "S:body",     "S:.",
                            "C:DELE",        "S:+OK",         "C:QUIT",         "S:+OK bye"};
  QStringList out;
  for (const QString& s : full) {
    if (s == step) break;
    out << s;
  }
  return out;
}

}  // namespace

TEST_F(TransferFaults, Pop3FaultsEndInTheirCodeAndLoseNothing) {
  const QStringList quit = {"C:QUIT", "S:+OK bye"};
  const struct { const char* name; QStringList script; ErrorCode code; int stored; bool deleSent; } rows[] = {
      {"-ERR greeting", {"S:-ERR busy"}, err::Pop3Connection, 0, false},
      {"-ERR USER", pop3Until("S:+OK").mid(0, 2) + QStringList{"S:-ERR who"} + quit, err::Pop3Connection, 0, false},
      {"-ERR PASS", pop3Until("C:STAT").mid(0, 4) + QStringList{"S:-ERR denied"} + quit, err::Pop3Connection, 0, false},
      {"-ERR STAT", pop3Until("S:+OK 1 40") + QStringList{"S:-ERR no"} + quit, err::Pop3MessageCount, 0, false},
      {"-ERR UIDL", pop3Until("S:+OK 1 uid-1") + QStringList{"S:-ERR no", "C:RETR", "S:+OK", "S:Subject: x", "S:", "S:.", } + quit,
       err::Pop3Uidl, 0, false},
      {"-ERR RETR", pop3Until("S:+OK") + QStringList{}, 0, 0, false},  // placeholder, replaced below
      {"-ERR DELE", pop3Until("S:+OK bye").mid(0, 16) + QStringList{"S:-ERR locked"} + quit, 0, 1, true},
      {"-ERR DELE with the next UIDL sent ahead",
       {"S:+OK ready", "C:USER", "S:+OK", "C:PASS", "S:+OK", "C:STAT", "S:+OK 2 80", "C:UIDL", "S:+OK 1 uid-1", "C:RETR",
        "S:+OK", "S:Subject: x", "S:", "S:body", "S:.", "C:CAPA", "S:+OK", "S:PIPELINING", "S:.", "C:DELE",
        "S:-ERR locked", "C:UIDL", "S:+OK 2 uid-2", "C:QUIT", "S:+OK bye"},
       0, 1, true},
      {"-ERR QUIT", pop3Until("S:+OK bye") + QStringList{"S:-ERR failed"}, err::Pop3Disconnection, 1, true},
      {"drop at greeting", {"X"}, err::Pop3Connection, 0, false},
      {"drop after USER", {"S:+OK ready", "C:USER", "X"}, err::Pop3Connection, 0, false},
      {"drop at STAT", pop3Until("S:+OK 1 40") + QStringList{"X"}, err::Pop3MessageCount, 0, false},
      {"drop at UIDL", pop3Until("S:+OK 1 uid-1") + QStringList{"X"}, err::Pop3ConnectionLost, 0, false},
      {"drop inside RETR", pop3Until("S:") + QStringList{"X"}, err::Pop3ConnectionLost, 0, false},
      // Two messages: the next UIDL travels with the DELE, so the drop is seen either
      // at once or by that UIDL; both end in the same code.
      {"drop after DELE",
       {"S:+OK ready", "C:USER", "S:+OK", "C:PASS", "S:+OK", "C:STAT", "S:+OK 2 80", "C:UIDL", "S:+OK 1 uid-1", "C:RETR",
        "S:+OK", "S:Subject: x", "S:", "S:body", "S:.", "C:CAPA", "S:+OK", "S:PIPELINING", "S:.", "C:DELE", "S:+OK",
        "X"},
       err::Pop3ConnectionLost, 1, true},
      // A session that went silent is given up: no QUIT waits on it a second time.
      {"silent at STAT", pop3Until("S:+OK 1 40") + QStringList{"W"}, err::Pop3MessageCount, 0, false},
      {"silent inside RETR", pop3Until("S:") + QStringList{"W"}, err::Pop3ConnectionLost, 0, false},
      {"UIDL answered for another message",
       pop3Until("S:+OK 1 uid-1") + QStringList{"S:+OK 2 uid-2", "C:RETR", "S:+OK", "S:Subject: x", "S:", "S:."} + quit,
       err::Pop3Uidl, 0, false},
  };
  for (auto r : rows) {
    if (QLatin1String(r.name) == QLatin1String("-ERR RETR")) {
      r.script = pop3Until("S:+OK 1 uid-1") + QStringList{"S:+OK 1 uid-1", "C:RETR", "S:-ERR gone"} + quit;
      r.code = err::Pop3Retrieval;
    }
    const int before = stored();
    ScriptedServer pop3(r.script);
    auto task = h.makeTask(values(pop3.port(), server->imapPort()));
    task->ReplyTimeoutMs = 1000;
    h.log.clear();
    EXPECT_EQ(h.runOnce(*task), r.code) << r.name;
    pop3.waitFinished();
    EXPECT_EQ(stored() - before, r.stored) << r.name;
    const QStringList lines = pop3.clientLines();
    bool dele = false;
    for (const QString& l : lines) dele = dele || l.startsWith(QLatin1String("DELE"));
    EXPECT_EQ(dele, r.deleSent) << r.name << ": " << lines.join(QLatin1String(" | ")).toStdString();
    EXPECT_EQ(h.log.size(), r.code ? 1 : 0) << r.name;
  }
}

TEST_F(TransferFaults, RefusedAppendDeletesNothingAndRegistersNothing) {
  const QByteArray m = "Subject: keep me\r\n\r\nbody\r\n";
  server->deliver(QStringLiteral("source"), m);
  const struct { const char* name; QStringList appendReply; } rows[] = {
      {"refused before the literal", {"S:B3 NO [OVERQUOTA] quota exceeded", "C:LOGOUT"}},
      {"refused after the literal", {"S:+ go on", "L", "S:B3 NO [OVERQUOTA] quota exceeded", "C:LOGOUT"}},
  };
  for (const auto& r : rows) {
    ScriptedServer imap(QStringList{"S:* OK ready", "C:LOGIN", "S:B1 OK logged in", "C:SELECT", "S:B2 OK selected",
                                    "C:APPEND"} +
                        r.appendReply + QStringList{"S:* BYE", "S:B4 OK bye"});
    auto values = this->values(server->pop3Port(), imap.port());
    auto task = h.makeTask(values);
    EXPECT_EQ(h.runOnce(*task), err::Imap4Storage) << r.name;
    imap.waitFinished();
    const QStringList lines = imap.clientLines();
    ASSERT_GE(lines.size(), 4) << r.name;
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("B3 APPEND \"Archiv\" {%1}").arg(m.size()))) << lines[2].toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("B4 LOGOUT")) << r.name << ": " << lines.join(" | ").toStdString();
    EXPECT_EQ(server->inboxCount(QStringLiteral("source")), 1) << r.name;
    EXPECT_EQ(h.registered(values.AccountId), 0) << r.name;
  }
}

TEST_F(TransferFaults, LoginValuesTravelSafely) {
  const struct { const char* name; QString login, password; QString loginLine; } rows[] = {
      {"plain", "dest", "pw", "B1 LOGIN \"dest\" \"pw\""},
      {"empty password: the user name alone", "dest", "", "B1 LOGIN \"dest\""},
      {"pre-quoted kept as typed", "\"dest\"", "\"pw\"", "B1 LOGIN \"dest\" \"pw\""},
      {"inner quote escaped", "de\"st", "p\\w", "B1 LOGIN \"de\\\"st\" \"p\\\\w\""},
      {"line break as a literal", "dest", "pw\r\nB2 DELETE INBOX", "B1 LOGIN \"dest\" {19}"},
  };
  for (const auto& r : rows) {
    ScriptedServer imap({"S:* OK ready", "C:LOGIN", "S:B1 NO denied", "C:LOGOUT", "S:B2 OK"});
    auto v = values(server->pop3Port(), imap.port());
    v.Imap4Login = r.login;
    v.Imap4Password = r.password;
    auto task = h.makeTask(v);
    EXPECT_EQ(h.runOnce(*task), err::Imap4Authentication) << r.name;
    imap.waitFinished();
    const QStringList lines = imap.clientLines();
    ASSERT_FALSE(lines.isEmpty()) << r.name;
    EXPECT_EQ(lines[0], r.loginLine) << r.name;
    for (const QString& l : lines) EXPECT_FALSE(l.startsWith(QLatin1String("B2 DELETE"))) << r.name;
  }
}

TEST_F(TransferFaults, PreauthGreetingNeedsNoLogin) {
  ScriptedServer imap({"S:* PREAUTH welcome", "C:SELECT", "S:B1 NO no such folder", "C:LOGOUT", "S:B2 OK"});
  auto task = h.makeTask(values(server->pop3Port(), imap.port()));
  EXPECT_EQ(h.runOnce(*task), err::Imap4FolderSelection);
  imap.waitFinished();
  EXPECT_EQ(imap.clientLines().value(0), QStringLiteral("B1 SELECT \"Archiv\""));
}

TEST_F(TransferFaults, CommandsGoAheadOnlyWhenTheServerOffersPipelining) {
  // Two messages moved with delete on; "D" makes the peer drop whatever was sent ahead.
  const struct { const char* name; QStringList capa; bool dropsSentAhead; } rows[] = {
      {"no PIPELINING, one command at a time", {"S:+OK", "S:TOP", "S:UIDL", "S:."}, true},
      {"no CAPA at all", {"S:-ERR unknown command"}, true},
      {"PIPELINING offered", {"S:+OK", "S:UIDL", "S:PIPELINING", "S:."}, false},
  };
  for (const auto& r : rows) {
    const int before = stored();
    QStringList script = {"S:+OK ready", "C:USER", "S:+OK", "C:PASS", "S:+OK", "C:STAT", "S:+OK 2 80", "C:UIDL",
                          "S:+OK 1 uid-1", "C:RETR", "S:+OK", "S:Subject: one", "S:", "S:.", "C:CAPA"};
    script += r.capa;
    script += QStringList{"C:DELE"};
    if (r.dropsSentAhead) script += QStringList{"D"};
    script += QStringList{"S:+OK", "C:UIDL", "S:+OK 2 uid-2", "C:RETR", "S:+OK", "S:Subject: two", "S:", "S:.",
                          "C:DELE", "S:+OK", "C:QUIT", "S:+OK bye"};
    ScriptedServer pop3(script);
    auto task = h.makeTask(values(pop3.port(), server->imapPort()));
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
    auto v = r.pop3 ? values(peer.port(), server->imapPort()) : values(server->pop3Port(), peer.port());
    v.Pop3Timeout = 1;
    auto task = h.makeTask(v);
    task->ReplyTimeoutMs = 100000;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(h.runOnce(*task), r.code) << r.name;
    EXPECT_LT(clock.elapsed(), 20000) << r.name;
    EXPECT_TRUE(peer.waitFinished()) << r.name;  // the client went at once
    EXPECT_TRUE(peer.clientLines().isEmpty()) << r.name << ": " << peer.clientLines().join(" | ").toStdString();
  }
}

TEST_F(TransferFaults, ATricklingAnswerIsBoundedByTheReplyTimeoutAndItsBytes) {
  // One byte every 100 ms never leaves a second of silence, yet the run ends.
  ScriptedServer pop3(pop3Until("S:Subject: x") + QStringList{"P"});
  auto task = h.makeTask(values(pop3.port(), server->imapPort()));
  task->ReplyTimeoutMs = 1000;
  const int before = stored();
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(h.runOnce(*task), err::Pop3ConnectionLost);
  EXPECT_LT(clock.elapsed(), 20000);
  EXPECT_EQ(stored(), before);
}

TEST_F(TransferFaults, AStopEndsEveryWaitAndKeepsTheMessageInHand) {
  const struct { const char* name; QStringList script; QString reached; } rows[] = {
      {"trickling RETR", pop3Until("S:Subject: x") + QStringList{"P"}, QStringLiteral("RETR 1")},
      {"silent greeting", {"W"}, QString()},
      {"silent after DELE", pop3Until("S:+OK bye").mid(0, 15) + QStringList{"C:DELE", "W"}, QStringLiteral("DELE 1")},
  };
  for (const auto& r : rows) {
    const int before = stored();
    ScriptedServer pop3(r.script);
    auto v = values(pop3.port(), server->imapPort());
    v.Pop3Timeout = 0;  // no connect limit: only the stop ends the wait for the greeting
    auto task = h.makeTask(v);
    task->ReplyTimeoutMs = 600000;
    h.log.clear();
    ErrorCode code = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      code = task->RunOnce();
      done = true;
    });
    EXPECT_TRUE(waitUntil([&] {
      return r.reached.isEmpty() ? pop3.accepted() : pop3.clientLines().contains(r.reached);
    }, 20000)) << r.name;
    task->setCancelRequested(true);
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 5000)) << r.name << ": the stop did not end the wait";
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_EQ(code, 0) << r.name;  // a stop is no failure of the server's
    EXPECT_TRUE(h.log.isEmpty()) << r.name;
    const bool stored1 = stored() > before;
    EXPECT_EQ(stored1, r.reached == QLatin1String("DELE 1")) << r.name;  // only a copy confirmed before the stop
    EXPECT_EQ(h.registered(v.AccountId), stored1 ? 1 : 0) << r.name;
  }
}

TEST_F(TransferFaults, AMessageRefusedForItselfIsSkippedAndTheNextMoves) {
  const QByteArray first = "Subject: too big for them\r\n\r\nbody\r\n";
  const QByteArray second = "Subject: fine\r\n\r\nbody\r\n";
  const struct { const char* name; QStringList greeting, firstAppend, secondAppend; QString reason; } rows[] = {
      {"[TOOBIG] before the literal", {"S:* OK ready"}, {"S:B3 NO [TOOBIG] Message too large"},
       {"S:+ go on", "L", "S:B4 OK appended"}, QStringLiteral("NO [TOOBIG] Message too large")},
      {"[LIMIT] after the literal", {"S:* OK ready"}, {"S:+ go on", "L", "S:B3 NO [LIMIT] Too many headers"},
       {"S:+ go on", "L", "S:B4 OK appended"}, QStringLiteral("NO [LIMIT] Too many headers")},
      {"[TOOBIG] after a LITERAL+ literal", {"S:* OK [CAPABILITY IMAP4rev1 LITERAL+] ready"},
       {"L", "S:B3 NO [TOOBIG] Message too large"}, {"L", "S:B4 OK appended"},
       QStringLiteral("NO [TOOBIG] Message too large")},
  };
  for (const auto& r : rows) {
    emptySource();
    server->deliver(QStringLiteral("source"), first);
    server->deliver(QStringLiteral("source"), second);
    ScriptedServer imap(r.greeting + QStringList{"C:LOGIN", "S:B1 OK logged in", "C:SELECT", "S:B2 OK selected", "C:APPEND"} +
                        r.firstAppend + QStringList{"C:APPEND"} + r.secondAppend +
                        QStringList{"C:LOGOUT", "S:* BYE", "S:B5 OK bye"});
    auto v = values(server->pop3Port(), imap.port());
    auto task = h.makeTask(v);
    h.log.clear();
    EXPECT_EQ(h.runOnce(*task), 0) << r.name << ": " << h.log.join(" | ").toStdString();
    imap.waitFinished();
    const QStringList lines = imap.clientLines();
    EXPECT_EQ(lines.filter(QStringLiteral("APPEND")).size(), 2) << r.name << ": " << lines.join(" | ").toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("<literal")).size(), r.firstAppend.contains("L") ? 2 : 1) << r.name;
    EXPECT_EQ(server->inboxCount(QStringLiteral("source")), 1) << r.name;  // the refused one stays, undeleted
    EXPECT_EQ(h.registered(v.AccountId), 1) << r.name;
    ASSERT_EQ(h.log.size(), 1) << r.name;
    EXPECT_TRUE(h.log[0].contains(QStringLiteral("Message 1 (%1 bytes)").arg(first.size()))) << h.log[0].toStdString();
    EXPECT_TRUE(h.log[0].endsWith(r.reason)) << h.log[0].toStdString();
  }
}

namespace {

// A resolver that never answers until the test ends.
std::mutex resolverLock;
std::condition_variable resolverRelease;
bool resolverReleased = false;
QList<QHostAddress> silentResolver(const QString&, QString* error) {
  std::unique_lock lock(resolverLock);
  resolverRelease.wait(lock, [] { return resolverReleased; });
  *error = QStringLiteral("released");
  return {};
}

}  // namespace

TEST_F(TransferFaults, ANameLookUpThatNeverAnswersIsBoundedByTheConnectTimeout) {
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
  net::setResolver(nullptr);
  {
    std::lock_guard lock(resolverLock);
    resolverReleased = true;
  }
  resolverRelease.notify_all();
}

TEST_F(TransferFaults, AnAnnouncedSizeAllocatesNothing) {
  ScriptedServer pop3({"S:+OK ready", "C:USER", "S:+OK", "C:PASS", "S:+OK", "C:RETR", "S:+OK 268435456 octets",
                       "S:small", "S:.", "C:QUIT", "S:+OK"});
  Pop3Client pop;
  ASSERT_TRUE(pop.connectAndLogin(QStringLiteral("127.0.0.1"), pop3.port(), "u", "p", 5000));
  QByteArray message;
  EXPECT_EQ(pop.retr(1, &message), Pop3Client::Fetch::Ok);
  EXPECT_EQ(message, "small\r\n");
  EXPECT_LT(message.capacity(), 1 << 20);
  EXPECT_TRUE(pop.quit());
}
