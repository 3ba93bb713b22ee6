// TLS against a real Dovecot whose certificate comes from a throw-away authority, and a
// scripted peer for what Dovecot will not do on demand. Credentials never travel before
// TLS is up, and only a trusted or pinned certificate lets a session start.
#include "DovecotServer.h"
#include "Imap4Client.h"
#include "Pop3Client.h"
#include "ScriptedServer.h"
#include "TaskHarness.h"
#include "TestCertificates.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace brivelo;
using namespace brivelo::test;
using Kind = ConnectionFailure::Kind;

namespace {

// Every test in the suite shares one throw-away authority, two certificates issued by it and two
// Dovecot servers. They are built once in SetUpTestSuite and freed in TearDownTestSuite, so rows
// and tests must not leave state on them that a later check counts.
class Tls : public ::testing::Test {
 protected:
  // The authority comes first because both certificates are issued by it. A failed ASSERT here
  // returns from this function early and leaves the remaining pointers null.
  static void SetUpTestSuite() {
    certs = new TestCertificates;
    ASSERT_TRUE(certs->ok()) << certs->error().toStdString();
    good = new TestCertificates::Issued(certs->issue(QStringLiteral("localhost"), {"DNS:localhost", "IP:127.0.0.1"}));
    // This certificate names only other.example, so any row that connects to "localhost" and gets
    // this certificate fails the name check. Only a pin can accept it.
    other = new TestCertificates::Issued(certs->issue(QStringLiteral("other.example"), {"DNS:other.example"}));
    // An empty hash is how a failed issue shows up here; the reason is then in certs->error().
    ASSERT_FALSE(good->sha256.isEmpty()) << certs->error().toStdString();
    ASSERT_FALSE(other->sha256.isEmpty()) << certs->error().toStdString();
    // The structured binding takes the address of each static pointer, so assigning through
    // *server fills goodServer and otherServer. Each server gets the same user but its own
    // certificate.
    for (auto [server, issued] : {std::pair{&goodServer, good}, std::pair{&otherServer, other}}) {
      *server = new DovecotServer;
      (*server)->addUser(QStringLiteral("anna"), QStringLiteral("s3cret"));
      (*server)->enableTls(issued->certFile, issued->keyFile);
      // TLS is enabled before start, so the server comes up already serving the issued
      // certificate.
      ASSERT_TRUE((*server)->start()) << (*server)->startError().toStdString();
    }
  }
  // The servers are deleted before the certificates whose files they were started with. Deleting a
  // null pointer does nothing, so this still works after a setup that stopped partway.
  static void TearDownTestSuite() {
    delete goodServer;
    delete otherServer;
    delete good;
    delete other;
    delete certs;
  }

  // These are shared by every test of the suite and stay null until SetUpTestSuite has run.
  static TestCertificates* certs;
  static TestCertificates::Issued* good;
  static TestCertificates::Issued* other;
  static DovecotServer* goodServer;
  static DovecotServer* otherServer;
};

// Out-of-class definitions of the static members, each starting at null.
TestCertificates* Tls::certs = nullptr;
TestCertificates::Issued* Tls::good = nullptr;
TestCertificates::Issued* Tls::other = nullptr;
DovecotServer* Tls::goodServer = nullptr;
DovecotServer* Tls::otherServer = nullptr;

// The Dovecot log lines added after `from`.
QStringList logSince(const DovecotServer& server, qsizetype from) {
  // The whole log is read on each call, and mid(from) keeps only what was written after the offset
  // taken before a connection, so lines from earlier rows never match. SkipEmptyParts drops the
  // empty piece after the final newline.
  return server.logText().mid(from).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// An empty b means "match on a alone". An empty list gives false.
bool anyLine(const QStringList& lines, const QString& a, const QString& b = QString()) {
  for (const QString& l : lines)
    if (l.contains(a) && (b.isEmpty() || l.contains(b))) return true;
  return false;
}

// Waits (bounded) until the log holds a line with both texts.
bool waitForLog(const DovecotServer& server, qsizetype from, const QString& a, const QString& b) {
  // The log line may appear only after the client call has returned, so the log is polled for up
  // to ten seconds instead of being read once.
  QDeadlineTimer deadline(10000);
  while (!anyLine(logSince(server, from), a, b)) {
    if (deadline.hasExpired()) return false;
    // Each poll re-reads the log from `from` and pauses 20 between attempts.
    QThread::msleep(20);
  }
  return true;
}

}  // namespace

// Each row picks a server and builds TlsSettings from its pin and trust columns. It then logs in
// with POP3 and with IMAP4 and checks the outcome, the failure kind and what Dovecot logged.
TEST_F(Tls, OnlyATrustedOrPinnedCertificateLetsCredentialsTravel) {
  // NoPin leaves the pin empty. RightPin uses the served certificate's hash and WrongPin the hash
  // of the certificate the server does not serve. RightPinWritten is the right hash in upper case
  // with colons between pairs.
  enum Pin { NoPin, RightPin, WrongPin, RightPinWritten };
  const struct {
    const char* name;
    bool otherName;  // the server's certificate names other.example
    Security security;
    const char* host;
    Pin pin;
    bool trustAuthority;
    // Kind::None marks the rows that must log in; every other kind must also appear as the
    // client's reported failure.
    Kind expected;  // None: logged in over TLS
  } rows[] = {
      {"STARTTLS, pinned", false, Security::StartTls, "localhost", RightPin, false, Kind::None},
      {"TLS from the first byte, pinned", false, Security::Tls, "127.0.0.1", RightPin, false, Kind::None},
      {"pin in capitals with colons", false, Security::Tls, "localhost", RightPinWritten, false, Kind::None},
      {"STARTTLS, authority trusted", false, Security::StartTls, "localhost", NoPin, true, Kind::None},
      {"TLS, authority trusted", false, Security::Tls, "localhost", NoPin, true, Kind::None},
      {"TLS, authority trusted, a stale pin", false, Security::Tls, "localhost", WrongPin, true, Kind::None},
      {"TLS, untrusted", false, Security::Tls, "localhost", NoPin, false, Kind::Untrusted},
      {"STARTTLS, untrusted", false, Security::StartTls, "localhost", NoPin, false, Kind::Untrusted},
      {"TLS, wrong pin", false, Security::Tls, "localhost", WrongPin, false, Kind::Untrusted},
      {"another name, authority trusted", true, Security::Tls, "localhost", NoPin, true, Kind::Untrusted},
      {"another name, STARTTLS, authority trusted", true, Security::StartTls, "localhost", NoPin, true, Kind::Untrusted},
      {"another name, pinned", true, Security::StartTls, "localhost", RightPin, false, Kind::None},
      {"TLS on the plain port", false, Security::Tls, "localhost", RightPin, false, Kind::TlsHandshake},
      {"plain on the TLS port", false, Security::Plain, "localhost", NoPin, false, Kind::NoGreeting},
  };
  for (const auto& r : rows) {
    // A row that sets otherName talks to otherServer, whose certificate names other.example while
    // the host stays localhost. Trusting the authority is then not enough, and only "another name,
    // pinned" gets through.
    DovecotServer& server = r.otherName ? *otherServer : *goodServer;
    // served is the certificate the chosen server actually presents; the right pin and the hash
    // expected in failure texts both come from it.
    const TestCertificates::Issued& served = r.otherName ? *other : *good;
    TlsSettings tls;
    tls.security = r.security;
    if (r.pin == RightPin) tls.pinSha256 = served.sha256;
    // A wrong pin is the other certificate's hash. The row "TLS, authority trusted, a stale pin"
    // shows that a mismatched pin does not veto a chain the authority makes trusted.
    if (r.pin == WrongPin) tls.pinSha256 = (r.otherName ? good : other)->sha256;
    if (r.pin == RightPinWritten) {
      // The hash is taken two characters at a time, upper-cased and followed by a colon. For
      // example "ab12" becomes "AB:12:", and chop(1) then removes the trailing colon to leave
      // "AB:12".
      for (int i = 0; i < served.sha256.size(); i += 2) tls.pinSha256 += served.sha256.mid(i, 2).toUpper() + ':';
      tls.pinSha256.chop(1);
    }
    // Without the authority among the extra authorities the chain is unknown, and only a pin can
    // let the session start.
    if (r.trustAuthority) tls.extraAuthorities << certs->authority();
    // The implicit ports speak TLS from the first byte; the plain ones greet in clear.
    const bool wrongWay = QLatin1String(r.name).startsWith(QLatin1String("TLS on the plain")) ||
                          QLatin1String(r.name).startsWith(QLatin1String("plain on the TLS"));
    // Worked through: "TLS on the plain port" has Tls (true) != wrongWay (true), which gives
    // false. The client starts a handshake against a clear greeting, hence TlsHandshake. "plain on
    // the TLS port" has false != true, which gives the TLS port, where no clear greeting ever
    // arrives, hence NoGreeting.
    const bool implicitPort = (r.security == Security::Tls) != wrongWay;
    const QString host = QLatin1String(r.host);

    // Every row runs twice on the same server, first with POP3, then with IMAP4.
    for (const bool pop : {true, false}) {
      const std::string what = std::string(r.name) + (pop ? " (POP3)" : " (IMAP4)");
      // The log size before connecting bounds every log check below to this one attempt.
      const qsizetype from = server.logText().size();
      ConnectionFailure failure;
      bool loggedIn = false;
      if (pop) {
        Pop3Client client;
        // A short reply timeout keeps the failing rows quick; the 5000 passed below is the
        // separate connect limit.
        client.setReplyTimeout(1500);
        // For POP3 one call does the connection, the TLS setup and the login. IMAP4 splits these
        // into connectToHost and login.
        loggedIn = client.connectAndLogin(host, implicitPort ? server.pop3sPort() : server.pop3Port(), "anna", "s3cret",
                                          5000, tls);
        failure = client.failure();
        // A command after the login shows that the session really works over the channel that was
        // set up.
        if (loggedIn) {
          EXPECT_TRUE(client.stat().has_value()) << what;
        }
        if (loggedIn) {
          EXPECT_TRUE(client.quit()) << what;
        }
      } else {
        Imap4Client client;
        client.setReplyTimeout(1500);
        // The login is tried only after a successful connect. Otherwise loggedIn stays false and
        // the failure holds the connect reason.
        if (client.connectToHost(host, implicitPort ? server.imapsPort() : server.imapPort(), 5000, tls))
          loggedIn = client.login("anna", "s3cret");
        failure = client.failure();
        if (loggedIn) {
          EXPECT_TRUE(client.list().has_value()) << what;
        }
        if (loggedIn) {
          EXPECT_TRUE(client.logout()) << what;
        }
      }
      // Both checks are needed: a login must report no failure kind, and a refusal must report
      // exactly the expected kind.
      EXPECT_EQ(loggedIn, r.expected == Kind::None) << what << ": " << FailureDetail(failure).toStdString();
      EXPECT_EQ(failure.kind, r.expected) << what << ": " << FailureDetail(failure).toStdString();
      if (r.expected == Kind::None) {
        // A login line for anna that also mentions TLS shows the credentials travelled inside TLS,
        // not in clear.
        EXPECT_TRUE(waitForLog(server, from, QStringLiteral("Login: user=<anna>"), QStringLiteral("TLS"))) << what;
      } else {
        // Dovecot saw the connection end without a single login attempt.
        EXPECT_TRUE(waitForLog(server, from, QStringLiteral("Disconnected"), QStringLiteral("no auth attempts")))
            << what << "\n" << logSince(server, from).join('\n').toStdString();
        // No line names the user at all, so the credentials never reached the server.
        EXPECT_FALSE(anyLine(logSince(server, from), QStringLiteral("user=<anna>"))) << what;
      }
      if (r.expected == Kind::Untrusted) {
        // An untrusted certificate is reported with the served certificate's hash and the
        // authority's name, so the failure text identifies what was refused.
        EXPECT_TRUE(FailureDetail(failure).contains(served.sha256)) << what;
        EXPECT_TRUE(FailureDetail(failure).contains(QStringLiteral("Brivelo Test CA"))) << what;
      }
    }
  }
}

// A scripted peer plays servers that refuse or break STARTTLS, STLS or the handshake. The client
// must fail with the row's kind and must never send a user name, login command or password in
// clear.
TEST_F(Tls, NoCredentialsWhenTheServerDoesNotOfferTls) {
  // In "IMAP4 PREAUTH before STARTTLS" the greeting already authenticates the session in clear,
  // which leaves no point at which STARTTLS could be issued. In "IMAP4 data after the STARTTLS
  // go-ahead" the R: line sends the go-ahead and an extra line in one piece, and clear bytes read
  // ahead of the handshake must end the attempt.
  const struct { const char* name; bool pop; Security security; QStringList script; Kind expected; } rows[] = {
      {"IMAP4 without STARTTLS", false, Security::StartTls,
       {"S:* OK [CAPABILITY IMAP4rev1] hi", "C:CAPABILITY", "S:* CAPABILITY IMAP4rev1 AUTH=PLAIN", "S:B1 OK", "W"}, Kind::StartTlsNotOffered},
      {"IMAP4 STARTTLS refused", false, Security::StartTls,
       {"S:* OK [CAPABILITY IMAP4rev1] hi", "C:CAPABILITY", "S:* CAPABILITY IMAP4rev1 STARTTLS", "S:B1 OK", "C:STARTTLS", "S:B2 NO not today", "W"},
       Kind::StartTlsNotOffered},
      {"IMAP4 CAPABILITY refused", false, Security::StartTls, {"S:* OK [CAPABILITY IMAP4rev1] hi", "C:CAPABILITY", "S:B1 BAD what", "W"},
       Kind::StartTlsNotOffered},
      {"IMAP4 PREAUTH before STARTTLS", false, Security::StartTls, {"S:* PREAUTH [CAPABILITY IMAP4rev1] welcome", "W"}, Kind::StartTlsNotOffered},
      {"IMAP4 data after the STARTTLS go-ahead", false, Security::StartTls,
       {"S:* OK [CAPABILITY IMAP4rev1] hi", "C:CAPABILITY", "S:* CAPABILITY IMAP4rev1 STARTTLS", "S:B1 OK", "C:STARTTLS",
        "R:B2 OK begin%0D%0A* OK slipped in%0D%0A", "W"},
       Kind::TlsHandshake},
      {"IMAP4 handshake never answered", false, Security::Tls, {"W"}, Kind::TlsHandshake},
      {"POP3 without STLS", true, Security::StartTls, {"S:+OK hi", "C:CAPA", "S:+OK", "S:USER", "S:UIDL", "S:.", "W"},
       Kind::StartTlsNotOffered},
      {"POP3 CAPA refused", true, Security::StartTls, {"S:+OK hi", "C:CAPA", "S:-ERR unknown", "W"}, Kind::StartTlsNotOffered},
      {"POP3 STLS refused", true, Security::StartTls,
       {"S:+OK hi", "C:CAPA", "S:+OK", "S:STLS", "S:.", "C:STLS", "S:-ERR not now", "W"}, Kind::StartTlsNotOffered},
      {"POP3 handshake never answered after STLS", true, Security::StartTls,
       {"S:+OK hi", "C:CAPA", "S:+OK", "S:STLS", "S:.", "C:STLS", "S:+OK go ahead", "W"}, Kind::TlsHandshake},
      {"POP3 handshake never answered", true, Security::Tls, {"W"}, Kind::TlsHandshake},
  };
  // Each row gets a fresh peer, so the client lines checked at the end belong to that row alone.
  for (const auto& r : rows) {
    ScriptedServer peer(r.script);
    TlsSettings tls;
    tls.security = r.security;
    // A pin is always set, so a certificate could be accepted; each failure here therefore comes
    // from the exchange before or during the handshake.
    tls.pinSha256 = good->sha256;
    ConnectionFailure failure;
    QElapsedTimer took;
    took.start();
    if (r.pop) {
      Pop3Client client;
      // The connect limit for every row here is 2000.
      EXPECT_FALSE(client.connectAndLogin(QStringLiteral("127.0.0.1"), peer.port(), "anna", "s3cret", 2000, tls)) << r.name;
      failure = client.failure();
    } else {
      Imap4Client client;
      // Because of the short-circuit, login runs only when connectToHost succeeded; either step
      // failing makes the whole expression false.
      EXPECT_FALSE(client.connectToHost(QStringLiteral("127.0.0.1"), peer.port(), 2000, tls) &&
                   client.login("anna", "s3cret"))
          << r.name;
      failure = client.failure();
    }
    // The bound is loose, far above the 2000 connect limit given to each client, to allow for a
    // slow machine.
    EXPECT_LT(took.elapsed(), 15000) << r.name;  // bounded by the connect limit
    EXPECT_EQ(failure.kind, r.expected) << r.name << ": " << FailureDetail(failure).toStdString();
    // The peer is waited for before its client lines are read, so the list is complete.
    peer.waitFinished();
    // Every line the client sent is checked against each credential command and the password
    // itself.
    for (const QString& line : peer.clientLines())
      for (const char* secret : {"USER", "PASS", "LOGIN", "AUTHENTICATE", "s3cret"})
        EXPECT_FALSE(line.contains(QLatin1String(secret))) << r.name << ": " << line.toStdString();
  }
}

// Both handshakes are left unanswered: one at once on an implicit TLS connection, one after the
// STARTTLS go-ahead.
TEST_F(Tls, TheExchangeDeadlineAlsoBoundsTheHandshake) {
  // A server that takes the connection, then never answers the handshake: the handshake's
  // own limit is a minute, the exchange's deadline a fraction of a second.
  const struct { const char* name; Security security; QStringList script; } rows[] = {
      {"SSL/TLS", Security::Tls, {"W"}},
      {"STARTTLS", Security::StartTls,
       {"S:* OK [CAPABILITY IMAP4rev1] hi", "C:CAPABILITY", "S:* CAPABILITY IMAP4rev1 STARTTLS", "S:B1 OK", "C:STARTTLS", "S:B2 OK go", "W"}},
  };
  for (const auto& r : rows) {
    ScriptedServer server(r.script);
    Imap4Client client;
    // The reply timeout and the connect limit are both a minute, so only the 300 deadline can end
    // the attempt early.
    client.setReplyTimeout(60000);
    client.setDeadline(QDeadlineTimer(300));
    TlsSettings tls;
    tls.security = r.security;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(client.connectToHost(QStringLiteral("127.0.0.1"), server.port(), 60000, tls)) << r.name;
    // A limit of 30000 sits far above 300 but below the handshake's own minute, so it tells which
    // bound ended the wait.
    EXPECT_LT(clock.elapsed(), 30000) << r.name;  // far below the handshake's own limit
    EXPECT_EQ(client.failure().kind, Kind::TlsHandshake) << r.name;
    // The client is closed before waitFinished must report the peer's end.
    client.close();
    EXPECT_TRUE(server.waitFinished()) << r.name;
  }
}

TEST_F(Tls, ImapForgetsCapabilitiesAndUsesAuthenticatePlainWhenLoginIsDisabled) {
  // The SASL PLAIN response is an empty authorisation id, NUL, user, NUL, password: 1 + 4 + 1 + 6
  // = 12 bytes. The explicit length keeps the bytes after the leading NUL, which would otherwise
  // end the string at once.
  const QString plain = QString::fromLatin1(QByteArray("\0anna\0s3cret", 12).toBase64());
  const struct { const char* name; QString afterTls; QStringList loginLines; } rows[] = {
      {"LOGINDISABLED with AUTH=PLAIN", "S:* CAPABILITY IMAP4rev1 AUTH=PLAIN LOGINDISABLED",
       {"B4 AUTHENTICATE PLAIN", plain}},
      {"what was said before TLS is forgotten", "S:* CAPABILITY IMAP4rev1", {"B4 LOGIN \"anna\" \"s3cret\""}},
  };
  for (const auto& r : rows) {
    // A row that expects two login lines is the AUTHENTICATE one: the command, then the base64
    // response as its own line.
    const bool authenticate = r.loginLines.size() == 2;
    // Before TLS the peer lists STARTTLS, AUTH=PLAIN and LOGINDISABLED; inside TLS r.afterTls
    // replaces that list. The second row drops LOGINDISABLED inside TLS, so LOGIN proves the list
    // from before TLS was forgotten. The bare "C:" takes the login line in either form.
    QStringList script = {"S:* OK [CAPABILITY IMAP4rev1] hi", "C:CAPABILITY", "S:* CAPABILITY IMAP4rev1 STARTTLS AUTH=PLAIN LOGINDISABLED",
                          "S:B1 OK", "C:STARTTLS", "S:B2 OK begin TLS", "T", "C:CAPABILITY", r.afterTls, "S:B3 OK",
                          "C:"};
    // Only AUTHENTICATE gets a "+ " continuation and then one more client line, the base64
    // response.
    if (authenticate) script << "S:+ " << "C:";
    script << "S:B4 OK welcome" << "C:LOGOUT" << "S:* BYE" << "S:B5 OK";
    // The peer is given the good certificate and key, so it can complete the handshake at its "T"
    // step.
    ScriptedServer peer(script, good->certFile, good->keyFile);
    TlsSettings tls;
    tls.security = Security::StartTls;
    // With no extra authority, the pin is the only thing that lets this session start.
    tls.pinSha256 = good->sha256;
    Imap4Client client;
    ASSERT_TRUE(client.connectToHost(QStringLiteral("localhost"), peer.port(), 5000, tls))
        << r.name << ": " << FailureDetail(client.failure()).toStdString();
    EXPECT_TRUE(client.login("anna", "s3cret")) << r.name << ": " << FailureDetail(client.failure()).toStdString();
    EXPECT_TRUE(client.logout()) << r.name;
    peer.waitFinished();
    // The tags run B1 to B3, B4 is the login and B5 the logout. The base64 response line carries
    // no tag.
    EXPECT_EQ(peer.clientLines(),
              QStringList({"B1 CAPABILITY", "B2 STARTTLS", "B3 CAPABILITY"}) + r.loginLines + QStringList{"B5 LOGOUT"})
        << r.name;
  }
}

// A second challenge is no part of AUTHENTICATE PLAIN: it is cancelled at once, not left
// to the reply timeout. LOGINDISABLED without AUTH=PLAIN leaves no way to log in.
TEST_F(Tls, AuthenticatePlainCancelsASecondChallengeAndNeedsTheMechanism) {
  // In "second challenge" the peer asks again after the PLAIN response, and the client must answer
  // "*", which cancels the exchange. In "no mechanism" LOGINDISABLED leaves only AUTH=GSSAPI, so
  // the client sends nothing and reports NoLoginMethod.
  const struct { const char* name; QString afterTls; QStringList exchange; Kind kind; QStringList lines; } rows[] = {
      {"second challenge", "S:* CAPABILITY IMAP4rev1 AUTH=PLAIN LOGINDISABLED",
       {"C:", "S:+ ", "C:", "S:+ more please", "C:", "S:B4 BAD cancelled"}, Kind::LoginRefused,
       {"B4 AUTHENTICATE PLAIN", QString::fromLatin1(QByteArray("\0anna\0s3cret", 12).toBase64()), "*"}},
      {"no mechanism", "S:* CAPABILITY IMAP4rev1 AUTH=GSSAPI LOGINDISABLED", {}, Kind::NoLoginMethod, {}},
  };
  for (const auto& r : rows) {
    QStringList script = {"S:* OK [CAPABILITY IMAP4rev1 STARTTLS] hi", "C:CAPABILITY", "S:* CAPABILITY IMAP4rev1 STARTTLS",
                          "S:B1 OK", "C:STARTTLS", "S:B2 OK begin TLS", "T", "C:CAPABILITY", r.afterTls, "S:B3 OK"};
    // The row's own exchange follows the CAPABILITY reply inside TLS, and the final "W" keeps the
    // peer silent afterwards.
    script += r.exchange;
    script += QStringList{"W"};
    ScriptedServer peer(script, good->certFile, good->keyFile);
    TlsSettings tls;
    tls.security = Security::StartTls;
    tls.pinSha256 = good->sha256;
    Imap4Client client;
    // A minute of reply timeout means a wait on the second challenge would show in the elapsed
    // time; the 20000 bound shows the cancel came at once.
    client.setReplyTimeout(60000);
    ASSERT_TRUE(client.connectToHost(QStringLiteral("localhost"), peer.port(), 5000, tls)) << r.name;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(client.login("anna", "s3cret")) << r.name;
    EXPECT_LT(clock.elapsed(), 20000) << r.name;
    EXPECT_EQ(client.failure().kind, r.kind) << r.name;
    client.close();
    peer.waitFinished();
    // mid(3) skips B1 CAPABILITY, B2 STARTTLS and B3 CAPABILITY. In the no-mechanism row nothing
    // else may follow.
    EXPECT_EQ(peer.clientLines().mid(3), r.lines) << r.name << ": " << peer.clientLines().join(" | ").toStdString();
  }
}

// Both halves use the same settings: STARTTLS with the good certificate pinned and no authority.
TEST_F(Tls, PipeliningAndLiteralPlusCountOnlyWhenOfferedInsideTls) {
  TlsSettings tls;
  tls.security = Security::StartTls;
  // The pin alone lets both scripted sessions start; no authority is added.
  tls.pinSha256 = good->sha256;
  // POP3: PIPELINING listed before STLS only, or again inside TLS. "D" drops what was
  // sent ahead, so a client that pipelined on the first list would miss its UIDL reply.
  const struct { const char* name; QStringList capaInside; bool dropsSentAhead; } pop3Rows[] = {
      {"PIPELINING listed before STLS only", {"S:+OK", "S:UIDL", "S:."}, true},
      {"PIPELINING listed again inside TLS", {"S:+OK", "S:UIDL", "S:PIPELINING", "S:."}, false},
  };
  for (const auto& r : pop3Rows) {
    // Before STLS the list offers PIPELINING. Inside TLS, r.capaInside decides whether it still
    // counts.
    QStringList script = {"S:+OK hi", "C:CAPA", "S:+OK", "S:STLS", "S:PIPELINING", "S:.", "C:STLS", "S:+OK begin TLS",
                          "T", "C:CAPA"};
    script += r.capaInside;
    script += QStringList{"C:USER", "S:+OK", "C:PASS", "S:+OK", "C:DELE"};
    // "D" sits right after the DELE, so in the first row a UIDL sent together with the DELE would
    // be dropped. The peer would then wait for a UIDL that never comes, and the 3000 reply timeout
    // would fail the row.
    if (r.dropsSentAhead) script += QStringList{"D"};
    script += QStringList{"S:+OK deleted", "C:UIDL", "S:+OK 2 uid-2", "C:QUIT", "S:+OK bye"};
    ScriptedServer peer(script, good->certFile, good->keyFile);
    Pop3Client client;
    client.setReplyTimeout(3000);
    ASSERT_TRUE(client.connectAndLogin(QStringLiteral("localhost"), peer.port(), "anna", "s3cret", 5000, tls))
        << r.name << ": " << FailureDetail(client.failure()).toStdString();
    // dele is given message 2 as well. The expected client lines show DELE 1 then UIDL 2 in both
    // rows; the rows differ only in whether UIDL may travel before the DELE reply.
    EXPECT_EQ(client.dele(1, 2), Pop3Client::Reply::Ok) << r.name;
    EXPECT_EQ(client.uidl(2).value_or(QByteArray()), QByteArray("2 uid-2")) << r.name;
    EXPECT_TRUE(client.quit()) << r.name;
    peer.waitFinished();
    // Both rows must give the same command lines; only the timing, which the "D" step tests, may
    // differ.
    EXPECT_EQ(peer.clientLines(), QStringList({"CAPA", "STLS", "CAPA", "USER anna", "PASS s3cret", "DELE 1", "UIDL 2", "QUIT"}))
        << r.name;
  }
  // IMAP4: LITERAL+ announced before STARTTLS only, or again inside TLS.
  const QByteArray message = "Subject: x\r\n\r\nbody\r\n";
  // With LITERAL+ announced only before STARTTLS, the client must send a synchronising literal {n}
  // and wait for "+ go on". Announced again inside TLS, it sends {n+} and the literal at once,
  // with no continuation in the script.
  const struct { const char* name; QString capaInside; QStringList append; bool plus; } imapRows[] = {
      {"LITERAL+ announced before STARTTLS only", "S:* CAPABILITY IMAP4rev1", {"S:+ go on", "L", "S:B5 OK"}, false},
      {"LITERAL+ announced again inside TLS", "S:* CAPABILITY IMAP4rev1 LITERAL+", {"L", "S:B5 OK"}, true},
  };
  for (const auto& r : imapRows) {
    QStringList script = {"S:* OK [CAPABILITY IMAP4rev1 STARTTLS LITERAL+] hi", "C:CAPABILITY",
                          "S:* CAPABILITY IMAP4rev1 STARTTLS LITERAL+", "S:B1 OK", "C:STARTTLS", "S:B2 OK begin TLS", "T",
                          "C:CAPABILITY", r.capaInside, "S:B3 OK", "C:LOGIN", "S:B4 OK", "C:APPEND"};
    script += r.append;
    script += QStringList{"C:LOGOUT", "S:* BYE", "S:B6 OK"};
    ScriptedServer peer(script, good->certFile, good->keyFile);
    Imap4Client client;
    client.setReplyTimeout(3000);
    ASSERT_TRUE(client.connectToHost(QStringLiteral("localhost"), peer.port(), 5000, tls))
        << r.name << ": " << FailureDetail(client.failure()).toStdString();
    ASSERT_TRUE(client.login("anna", "s3cret")) << r.name;
    EXPECT_EQ(client.append(QStringLiteral("Archiv"), message), Imap4Client::Store::Ok) << r.name;
    EXPECT_TRUE(client.logout()) << r.name;
    peer.waitFinished();
    // Worked through: the message is 10 + 2 + 2 + 4 + 2 = 20 bytes, so the expected literal is
    // "{20}" without LITERAL+ and "{20+}" with it.
    const QString literal = QStringLiteral("{%1%2}").arg(message.size()).arg(r.plus ? "+" : "");
    // The APPEND carries tag B5, after CAPABILITY, STARTTLS, CAPABILITY and LOGIN.
    EXPECT_EQ(peer.clientLines().filter(QStringLiteral("APPEND")), QStringList{"B5 APPEND \"Archiv\" " + literal})
        << r.name << ": " << peer.clientLines().join(" | ").toStdString();
  }
}

// The full task runs against goodServer. It is given no extra authority, so each side's pin alone
// decides whether that side's TLS session starts.
TEST_F(Tls, RunsMoveMailOverTlsWhenAndOnlyWhenTheCertificateIsPinned) {
  // The destination folder counts moved messages; only differences are checked, because it
  // outlives the rows.
  goodServer->createFolder(QStringLiteral("anna"), QStringLiteral("Archiv"));
  TaskHarness h;
  const QString right = good->sha256, wrong = other->sha256;
  // Security 1 goes with the plain ports and 2 with the implicit TLS ports, as the port choice
  // below shows. The first row's upper-case IMAP4 pin checks that a pin's letter case does not
  // matter.
  const struct {
    const char* name;
    qint32 pop3Security, imap4Security;
    QString pop3Pin, imap4Pin;
    ErrorCode code;
  } rows[] = {
      {"STARTTLS and STLS, pinned", 1, 1, right, right.toUpper(), 0},
      {"TLS from the first byte, pinned", 2, 2, right, right, 0},
      {"IMAP4 certificate not pinned", 2, 2, right, "", err::Imap4Connection},
      {"IMAP4 pin wrong", 1, 1, right, wrong, err::Imap4Connection},
      {"POP3 certificate not pinned", 1, 2, "", right, err::Pop3Connection},
  };
  // Each row uses a new account id, so what earlier rows registered for an account does not affect
  // the next row.
  int account = 0;
  for (const auto& r : rows) {
    // Each row delivers a message of its own, with the row name in its subject.
    const QByteArray m = "Subject: " + QByteArray(r.name) + "\r\n\r\nover TLS\r\n";
    goodServer->deliver(QStringLiteral("anna"), m);
    const int before = int(goodServer->folderMessages(QStringLiteral("anna"), QStringLiteral("Archiv")).size());
    TaskHandOver v;
    v.Pop3Host = v.Imap4Host = QStringLiteral("localhost");
    // A security value of 2 selects the implicit TLS port; any other value selects the plain port.
    v.Pop3Port = r.pop3Security == 2 ? goodServer->pop3sPort() : goodServer->pop3Port();
    v.Imap4Port = r.imap4Security == 2 ? goodServer->imapsPort() : goodServer->imapPort();
    v.Pop3Security = r.pop3Security;
    v.Imap4Security = r.imap4Security;
    v.Pop3CertSha256 = r.pop3Pin;
    v.Imap4CertSha256 = r.imap4Pin;
    v.Pop3Login = v.Imap4Login = QStringLiteral("anna");
    v.Pop3Password = v.Imap4Password = QStringLiteral("s3cret");
    v.Imap4DestFolder = QStringLiteral("Archiv");
    v.Pop3DeleteAfterTransfer = true;
    v.Pop3Timeout = 5;
    v.AccountId = ++account;
    v.AccountName = QStringLiteral("Secure");
    auto task = h.makeTask(v);
    // The log is cleared before each run, so the checks below see only this row's lines.
    h.log.clear();
    EXPECT_EQ(h.runOnce(*task), r.code) << r.name << ": " << h.log.join('\n').toStdString();
    const int moved = int(goodServer->folderMessages(QStringLiteral("anna"), QStringLiteral("Archiv")).size()) - before;
    // A success moves exactly the delivered message and deletes it from the inbox. A refusal moves
    // nothing and leaves it. Both rely on the inbox having been empty before the row.
    EXPECT_EQ(moved, r.code == 0 ? 1 : 0) << r.name;
    EXPECT_EQ(goodServer->inboxCount(QStringLiteral("anna")), r.code == 0 ? 0 : 1) << r.name;
    // The good certificate is served in every row, so its hash is the one named even when the pin
    // was the other certificate's.
    if (r.code != 0) {
      // The refused certificate is named by its SHA-256, after the code's own text.
      ASSERT_EQ(h.log.size(), 1) << r.name;
      EXPECT_TRUE(h.log[0].startsWith(QStringLiteral("Secure - ") + ErrorText(r.code) + QStringLiteral(": certificate not trusted")))
          << h.log[0].toStdString();
      EXPECT_TRUE(h.log[0].contains(good->sha256)) << h.log[0].toStdString();
    }
    // Whatever a row left behind does not reach the next one.
    if (r.code != 0) {
      // After a refusal the delivered message is still in the inbox; deleting it here keeps the
      // inbox count at zero for the next row.
      Pop3Client drain;
      TlsSettings tls;
      tls.security = Security::StartTls;
      tls.pinSha256 = right;
      ASSERT_TRUE(drain.connectAndLogin(QStringLiteral("localhost"), goodServer->pop3Port(), "anna", "s3cret", 5000, tls));
      EXPECT_EQ(drain.dele(1), Pop3Client::Reply::Ok);
      EXPECT_TRUE(drain.quit());
    }
  }
}
