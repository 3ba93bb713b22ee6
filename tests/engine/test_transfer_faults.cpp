// Faults that a real server will not produce on demand, from a scripted peer: each ends
// in its error code, and no message is lost.
#include "DovecotServer.h"
#include "ScriptedServer.h"
#include "TaskHarness.h"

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
      {"-ERR greeting", {"S:-ERR busy", "C:QUIT", "S:+OK"}, err::Pop3Connection, 0, false},
      {"-ERR USER", pop3Until("S:+OK").mid(0, 2) + QStringList{"S:-ERR who"} + quit, err::Pop3Connection, 0, false},
      {"-ERR PASS", pop3Until("C:STAT").mid(0, 4) + QStringList{"S:-ERR denied"} + quit, err::Pop3Connection, 0, false},
      {"-ERR STAT", pop3Until("S:+OK 1 40") + QStringList{"S:-ERR no"} + quit, err::Pop3MessageCount, 0, false},
      {"-ERR UIDL", pop3Until("S:+OK 1 uid-1") + QStringList{"S:-ERR no", "C:RETR", "S:+OK", "S:Subject: x", "S:", "S:.", } + quit,
       err::Pop3Uidl, 0, false},
      {"-ERR RETR", pop3Until("S:+OK") + QStringList{}, 0, 0, false},  // placeholder, replaced below
      {"-ERR DELE", pop3Until("S:+OK bye").mid(0, 16) + QStringList{"S:-ERR locked"} + quit, 0, 1, true},
      {"-ERR DELE with the next UIDL sent ahead",
       {"S:+OK ready", "C:USER", "S:+OK", "C:PASS", "S:+OK", "C:STAT", "S:+OK 2 80", "C:UIDL", "S:+OK 1 uid-1", "C:RETR",
        "S:+OK", "S:Subject: x", "S:", "S:body", "S:.", "C:DELE", "S:-ERR locked", "C:UIDL", "S:+OK 2 uid-2", "C:QUIT",
        "S:+OK bye"},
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
        "S:+OK", "S:Subject: x", "S:", "S:body", "S:.", "C:DELE", "S:+OK", "X"},
       err::Pop3ConnectionLost, 1, true},
      {"silent at STAT", pop3Until("S:+OK 1 40") + QStringList{"W"}, err::Pop3Disconnection, 0, false},
      {"silent inside RETR", pop3Until("S:") + QStringList{"W"}, err::Pop3Disconnection, 0, false},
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
