// The protocol clients against a real Dovecot.
#include "DovecotServer.h"
#include "Imap4Client.h"
#include "Pop3Client.h"

#include <gtest/gtest.h>

using namespace brivelo;
using namespace brivelo::test;

namespace {

// One Dovecot server serves every test in this suite. It is built and started once in
// SetUpTestSuite and deleted in TearDownTestSuite, so mail and folders that one test adds to user
// anna are still there in the next test.
class Clients : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new DovecotServer;
    server->addUser(QStringLiteral("anna"), QStringLiteral("s3cret"));
    // An ASSERT inside this static function only returns from it; streaming startError puts the
    // server's own reason into the failure message.
    ASSERT_TRUE(server->start()) << server->startError().toStdString();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  static DovecotServer* server;
};

DovecotServer* Clients::server = nullptr;

}  // namespace

// Other tests in the suite may have left mail in anna's mailbox, so the newest message, number
// *count, is the one just delivered. That is why uidl and retr both use it.
TEST_F(Clients, Pop3ReadsMessagesByteForByte) {
  // Each line that starts with a dot, including the lone dot in the middle, must be dot-stuffed on
  // the wire. The client has to undo that and must not take the inner lone dot as the end of the
  // message.
  const QByteArray dotted = "Subject: dots\r\n\r\n.leading dot\r\n..two dots\r\n.\r\nafter a lone dot\r\n";
  server->deliver("anna", dotted);
  Pop3Client pop;
  ASSERT_TRUE(pop.connectAndLogin(QStringLiteral("127.0.0.1"), server->pop3Port(), "anna", "s3cret", 5000))
      << pop.lastError().toStdString();
  const auto count = pop.stat();
  ASSERT_TRUE(count);
  ASSERT_GE(*count, 1);
  const auto uidl = pop.uidl(*count);
  ASSERT_TRUE(uidl);
  // A UIDL reply starts with the message number and a blank, for example "3 " when count is 3.
  EXPECT_TRUE(uidl->startsWith(QByteArray::number(*count) + ' '));
  QByteArray message;
  ASSERT_EQ(pop.retr(*count, &message), Pop3Client::Fetch::Ok);
  EXPECT_EQ(message, dotted);
  // No message has a number beyond the count, so no UIDL comes back.
  EXPECT_FALSE(pop.uidl(*count + 100));
  EXPECT_TRUE(pop.quit());
  EXPECT_FALSE(pop.isConnected());
}

TEST_F(Clients, Pop3RefusesWrongPasswordAndLineBreaks) {
  Pop3Client pop;
  EXPECT_FALSE(pop.connectAndLogin(QStringLiteral("127.0.0.1"), server->pop3Port(), "anna", "wrong", 5000));
  Pop3Client injected;
  // This password holds CR LF. Sent as it is, it would end the PASS line and send "DELE 1" as a
  // command of its own.
  EXPECT_FALSE(injected.connectAndLogin(QStringLiteral("127.0.0.1"), server->pop3Port(), "anna", "s3cret\r\nDELE 1", 5000));
  EXPECT_FALSE(injected.isConnected());  // refused before connecting
}

// The folder names cover plain ASCII, a non-ASCII letter, CJK characters, and a name with "&", a
// blank and double quotes. The list must return each of them as it was created.
TEST_F(Clients, ImapLogsInListsAppendsAndSelects) {
  const QString folders[] = {QStringLiteral("Archiv"), QStringLiteral("Entw\u00fcrfe"), QStringLiteral("\u53f0\u5317"),
                             QStringLiteral("R&D \"quoted\"")};
  for (const QString& f : folders) server->createFolder("anna", f);
  Imap4Client imap;
  ASSERT_TRUE(imap.connectToHost(QStringLiteral("127.0.0.1"), server->imapPort(), 5000));
  EXPECT_EQ(imap.state(), Imap4Client::State::NotAuthenticated);
  // A refused login leaves the connection open, and the second login with the right password still
  // succeeds on it.
  EXPECT_FALSE(imap.login("anna", "nope"));
  ASSERT_TRUE(imap.login("anna", "s3cret")) << imap.lastError().toStdString();
  const auto names = imap.list();
  ASSERT_TRUE(names);
  for (const QString& f : folders) EXPECT_TRUE(names->contains(f)) << f.toStdString();
  EXPECT_TRUE(names->contains(QStringLiteral("INBOX")));

  // The body holds bytes above 0x7F. Each folder must then hold exactly this one message, byte for
  // byte.
  const QByteArray message = "Subject: hi\r\n\r\n8-bit \xE4\xF6\xFC body\r\n";
  for (const QString& f : folders) {
    EXPECT_TRUE(imap.select(f)) << f.toStdString();
    EXPECT_EQ(imap.append(f, message), Imap4Client::Store::Ok) << f.toStdString();
    EXPECT_EQ(server->folderMessages("anna", f), QList<QByteArray>{message}) << f.toStdString();
  }
  // An unknown folder makes select fail, and append reports Failed rather than any other Store
  // value.
  EXPECT_FALSE(imap.select(QStringLiteral("No such folder")));
  EXPECT_EQ(imap.append(QStringLiteral("No such folder"), message), Imap4Client::Store::Failed);
  EXPECT_TRUE(imap.logout());
}

TEST_F(Clients, ImapPreQuotedLoginIsSentAsTyped) {
  Imap4Client imap;
  ASSERT_TRUE(imap.connectToHost(QStringLiteral("127.0.0.1"), server->imapPort(), 5000));
  // The values already carry their own quotes. The server accepts the login, so the client did not
  // quote them a second time.
  EXPECT_TRUE(imap.login("\"anna\"", "\"s3cret\""));
  EXPECT_TRUE(imap.logout());
}
