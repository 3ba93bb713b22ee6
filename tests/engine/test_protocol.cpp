// Reply parsing and string encoding, byte by byte.
#include "ImapProtocol.h"
#include "StepWait.h"
#include "Pop3Protocol.h"

#include <gtest/gtest.h>

using namespace brivelo;

// Each row gives the line, whether it parses as a POP3 status line, its ok flag and the text after
// the status word. "+OKAY" fails because the status word must end at a blank or at the end of the
// line, and "* OK" has no POP3 status word.
TEST(Pop3Protocol, StatusLines) {
  const struct { QByteArray line; bool valid, ok; QByteArray text; } rows[] = {
      {"+OK 2 320", true, true, "2 320"}, {"+OK", true, true, ""}, {"-ERR no such message", true, false, "no such message"},
      {"-ERR", true, false, ""}, {"+OKAY", false, false, ""}, {"", false, false, ""}, {"* OK", false, false, ""},
  };
  for (const auto& r : rows) {
    const auto s = pop3::parseStatusLine(r.line);
    // The fields are only checked when the line parsed.
    ASSERT_EQ(bool(s), r.valid) << r.line.toStdString();
    if (s) {
      EXPECT_EQ(s->ok, r.ok);
      EXPECT_EQ(s->text, r.text);
    }
  }
}

TEST(Pop3Protocol, StatCountAndUidl) {
  // parseStatCount reads the first number of a STAT text such as "count size". An empty text
  // counts as zero, and a word or a number too large to hold gives no value.
  EXPECT_EQ(pop3::parseStatCount("2 320"), 2);
  EXPECT_EQ(pop3::parseStatCount(""), 0);
  EXPECT_EQ(pop3::parseStatCount("12"), 12);
  EXPECT_FALSE(pop3::parseStatCount("many"));
  EXPECT_FALSE(pop3::parseStatCount("99999999999"));
  // extractUidl skips the message number and returns the next word, without blanks, tabs or CR. A
  // line of one word is returned whole, and "1 " gives an empty identifier.
  EXPECT_EQ(pop3::extractUidl("1 whqtswO00WBw418f9t5JxYwZ"), "whqtswO00WBw418f9t5JxYwZ");
  EXPECT_EQ(pop3::extractUidl("1   spaced\t \r"), "spaced");
  EXPECT_EQ(pop3::extractUidl("onlyone"), "onlyone");
  EXPECT_EQ(pop3::extractUidl("1 "), "");
  EXPECT_EQ(pop3::extractUidl(""), "");
  EXPECT_EQ(pop3::extractUidl("1 " + QByteArray(2000, 'u')).size(), 998);  // 999 from the blank
}

// The wire holds stuffed lines. ".." becomes ".", "..." becomes "..", and ".x" loses its dot. The
// terminator ends the answer, and the "+OK next" after it belongs to the next reply.
TEST(Pop3Protocol, MultiLineAnswerInAnyPieces) {
  const QByteArray wire = "Subject: x\r\n\r\n..dot\r\n...two\r\n.x\r\nend\r\n.\r\n+OK next";
  const QByteArray expected = "Subject: x\r\n\r\n.dot\r\n..two\r\nx\r\nend\r\n";
  // The answer is fed in every piece size from one byte up to the whole wire, so that each split
  // point falls inside the dots and the CR LF pairs.
  for (int piece = 1; piece <= wire.size(); ++piece) {
    QByteArray out;
    pop3::MultiLineDecoder d(&out);
    // used adds up what each feed took. Feeding stops at the terminator, so used ends at the first
    // byte after it.
    qsizetype used = 0;
    for (qsizetype at = 0; at < wire.size() && !d.done(); at += piece)
      used += d.feed(wire.constData() + at, qMin<qsizetype>(piece, wire.size() - at));
    EXPECT_TRUE(d.done()) << piece;
    EXPECT_FALSE(d.tooLarge());
    EXPECT_EQ(out, expected) << piece;
    // The decoder must leave the next reply's "+OK" untaken. qMin keeps the expected prefix no
    // longer than the bytes that remain.
    EXPECT_EQ(wire.mid(used).left(3), QByteArray("+OK").left(qMin<qsizetype>(3, wire.size() - used))) << piece;
  }
}

TEST(Pop3Protocol, LinesOfAnyLengthAndABoundedMessage) {
  // A 40,000-character line (generated HTML) and dot-stuffed lines around it, in pieces
  // that cut it anywhere.
  const QByteArray longLine(40000, 'h');
  const QByteArray wire = "Subject: x\r\n\r\n" + longLine + "\r\n.." + longLine + "\r\n.\r\n";
  const QByteArray expected = "Subject: x\r\n\r\n" + longLine + "\r\n." + longLine + "\r\n";
  // The pieces are 1, 7 and 4096 bytes and the whole wire, so each long line is split many times
  // or not at all.
  for (qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096), wire.size()}) {
    QByteArray out;
    pop3::MultiLineDecoder d(&out);
    for (qsizetype at = 0; at < wire.size() && !d.done(); at += piece)
      d.feed(wire.constData() + at, qMin(piece, wire.size() - at));
    EXPECT_TRUE(d.done()) << piece;
    EXPECT_FALSE(d.tooLarge()) << piece;
    EXPECT_EQ(out, expected) << piece;
  }
  // Over the bound: read to its end, nothing kept, its size still known.
  QByteArray out;
  // The second argument bounds what is kept to 100 bytes. The message is 60 + 2 + 60 + 2 = 124
  // bytes, without the terminator, which is why size() reports 124.
  pop3::MultiLineDecoder d(&out, 100);
  const QByteArray big = QByteArray(60, 'a') + "\r\n" + QByteArray(60, 'b') + "\r\n.\r\n+OK";
  // feed takes everything except the trailing "+OK", that is big.size() - 3 bytes, even though it
  // keeps none of them.
  EXPECT_EQ(d.feed(big.constData(), big.size()), big.size() - 3);
  EXPECT_TRUE(d.done());
  EXPECT_TRUE(d.tooLarge());
  EXPECT_EQ(d.size(), 124);
  EXPECT_TRUE(out.isEmpty());
}

TEST(Pop3Protocol, UidlReplyNumberAndCapabilities) {
  // uidlReplyNumber reads the leading number of a UIDL line. A line with no number gives no value.
  EXPECT_EQ(pop3::uidlReplyNumber("3 abc"), 3);
  EXPECT_EQ(pop3::uidlReplyNumber("12"), 12);
  EXPECT_FALSE(pop3::uidlReplyNumber("abc"));
  // A capability matches only as the first word of a line, in any case. "SASL PIPELINING" is the
  // SASL line with an argument, not a PIPELINING line.
  EXPECT_TRUE(pop3::listsCapability("TOP\r\nUIDL\r\nPIPELINING\r\n", "PIPELINING"));
  EXPECT_TRUE(pop3::listsCapability("pipelining\r\n", "PIPELINING"));
  EXPECT_FALSE(pop3::listsCapability("TOP\r\nUIDL\r\nSASL PIPELINING\r\n", "PIPELINING"));
  // capabilityArguments returns the words after the keyword, and the keyword is matched in any
  // case.
  EXPECT_EQ(pop3::capabilityArguments("TOP\r\nLOGIN-DELAY 900 USER\r\n", "login-delay"),
            (QList<QByteArray>{"900", "USER"}));
  EXPECT_TRUE(pop3::capabilityArguments("TOP\r\n", "LOGIN-DELAY").isEmpty());
  // A scan listing: "n size" a line; anything else is passed over.
  const auto sizes = pop3::parseScanListing("1 120\r\n2  4096 \r\nthree 5\r\n4\r\n5 -1\r\n");
  EXPECT_EQ(sizes, (std::map<int, qint64>{{1, 120}, {2, 4096}}));
}

TEST(ImapProtocol, ResponseCodesCapabilitiesAndABoundedResponse) {
  // responseCode returns the bracketed code right after the status word, in upper case, so
  // "overquota" becomes "OVERQUOTA". When there is no code, it returns an empty array.
  EXPECT_EQ(imap::responseCode("B3 NO [TOOBIG] Message too large"), "TOOBIG");
  EXPECT_EQ(imap::responseCode("B3 NO [overquota] full"), "OVERQUOTA");
  EXPECT_EQ(imap::responseCode("B3 NO failed"), "");
  // Capabilities come from a CAPABILITY code or from an untagged CAPABILITY response, in upper
  // case.
  EXPECT_TRUE(imap::capabilities("* OK [CAPABILITY IMAP4rev1 LITERAL+ SASL-IR] ready").contains("LITERAL+"));
  EXPECT_TRUE(imap::capabilities("* CAPABILITY IMAP4rev1 literal+").contains("LITERAL+"));
  EXPECT_TRUE(imap::capabilities("* OK ready").isEmpty());
  // A code counts only where the response's text begins; brackets later on are prose.
  const struct { const char* text; const char* code; bool literalPlus; } rows[] = {
      {"* OK [ALERT] mail to [CAPABILITY LITERAL+] is read daily", "ALERT", false},
      {"* OK mail to [CAPABILITY LITERAL+] is read daily", "", false},
      {"B1 OK [CAPABILITY IMAP4rev1 LITERAL+] logged in", "CAPABILITY", true},
      {"* BYE [CAPABILITY LITERAL+] going", "CAPABILITY", true},
      {"* PREAUTH [CAPABILITY IMAP4rev1 LITERAL+] welcome", "CAPABILITY", true},
      {"* LIST () \".\" \"[CAPABILITY LITERAL+]\"", "", false},
      {"B2 NO No such mailbox [TRYCREATE]", "", false},
  };
  // In these rows the ALERT code shuts out the later bracket, brackets inside a quoted LIST name
  // are not read, and a trailing TRYCREATE is not taken as a code.
  for (const auto& r : rows) {
    EXPECT_EQ(imap::responseCode(r.text), QByteArray(r.code)) << r.text;
    EXPECT_EQ(imap::capabilities(r.text).contains("LITERAL+"), r.literalPlus) << r.text;
  }
  // responseWords drops the tag and the status word and keeps the code with the text after it.
  EXPECT_EQ(imap::responseWords("B3 NO [TRYCREATE] No such mailbox"), "[TRYCREATE] No such mailbox");
  // Literals that together pass the bound fail the response, however few bytes came.
  imap::ResponseReader reader;
  // The first line announces a literal of half of kMaxResponse, which is still allowed. Half bytes
  // of data then fill it, and the next line announces half + 1 more. Together with the text around
  // them, that passes the bound, so the reader fails before a single byte of the second literal
  // arrives.
  const qsizetype half = imap::ResponseReader::kMaxResponse / 2;
  const QByteArray wire = "* 1 FETCH (BODY {" + QByteArray::number(half) + "}\r\n";
  reader.feed(wire.constData(), wire.size());
  EXPECT_FALSE(reader.failed());
  const QByteArray again = "x {" + QByteArray::number(half + 1) + "}\r\n";
  QByteArray chunk(half, 'z');
  reader.feed(chunk.constData(), chunk.size());
  reader.feed(again.constData(), again.size());
  EXPECT_TRUE(reader.failed());
}

// The LIST name is a five-byte literal that holds a blank and a quote. The wire is fed in every
// piece size.
TEST(ImapProtocol, ResponsesWithLiterals) {
  const QByteArray wire = "* LIST (\\HasNoChildren) \".\" {5}\r\nA b\"c\r\n* OK done\r\nB1 OK LIST completed\r\n";
  for (int piece = 1; piece <= wire.size(); ++piece) {
    imap::ResponseReader reader;
    QList<imap::Response> got;
    for (qsizetype at = 0; at < wire.size();) {
      const qsizetype n = qMin<qsizetype>(piece, wire.size() - at);
      qsizetype used = 0;
      // One feed may stop at the end of a response, so the rest of the piece is fed again. A
      // response is taken after each call.
      while (used < n) {
        used += reader.feed(wire.constData() + at + used, n - used);
        if (reader.hasResponse()) got << reader.take();
      }
      at += n;
    }
    ASSERT_EQ(got.size(), 3) << piece;
    // The literal's bytes are kept apart from the response text, and parseListResponse takes the
    // mailbox name from them.
    EXPECT_EQ(got[0].literals, QList<QByteArray>{"A b\"c"});
    EXPECT_EQ(imap::parseListResponse(got[0]), QStringLiteral("A b\"c"));
    // The second response is untagged, and only the third one carries tag B1.
    EXPECT_EQ(imap::taggedStatus(got[2].text, "B1"), imap::Status::Ok);
  }
}

TEST(ImapProtocol, ListResponses) {
  // This builds a response with no literals, so the name has to be in the text itself.
  auto parse = [](const QByteArray& text) { return imap::parseListResponse(imap::Response{text, {}}); };
  EXPECT_EQ(parse("* LIST (\\HasNoChildren) \".\" INBOX"), QStringLiteral("INBOX"));
  EXPECT_EQ(parse("* LIST () \"/\" \"Sent Items\""), QStringLiteral("Sent Items"));
  EXPECT_EQ(parse("* LIST () NIL Archiv"), QStringLiteral("Archiv"));
  // The LIST keyword is matched in any case, and the backslash escapes inside a quoted name are
  // removed.
  EXPECT_EQ(parse("* list () \".\" \"a\\\\b\\\"c\""), QStringLiteral("a\\b\"c"));
  // The modified UTF-7 name on the wire comes back decoded.
  EXPECT_EQ(parse("* LIST () \".\" Entw&APw-rfe"), QStringLiteral("Entw\u00fcrfe"));
  EXPECT_FALSE(parse("* LIST () \".\""));
  // Each of these gives no value: a missing name, a missing attribute list, LSUB instead of LIST,
  // and a literal that is announced but not present.
  EXPECT_FALSE(parse("* LIST \".\" INBOX"));
  EXPECT_FALSE(parse("* LSUB () \".\" INBOX"));
  EXPECT_FALSE(parse("* LIST () \".\" {3}"));  // literal announced but missing
}

TEST(ImapProtocol, TaggedStatusAndGreeting) {
  // The status word matches in any case ("bad"), and "OKAY" counts as Other. The tag must match as
  // a whole word, so "B70" is not "B7" and gives no value.
  EXPECT_EQ(imap::taggedStatus("B7 OK done", "B7"), imap::Status::Ok);
  EXPECT_EQ(imap::taggedStatus("B7 NO [OVERQUOTA] full", "B7"), imap::Status::No);
  EXPECT_EQ(imap::taggedStatus("B7 bad", "B7"), imap::Status::Bad);
  EXPECT_EQ(imap::taggedStatus("B7 OKAY", "B7"), imap::Status::Other);
  EXPECT_FALSE(imap::taggedStatus("B70 OK", "B7"));
  bool preauth = false;
  // greetingStatus writes *preauth on each call. PREAUTH counts as Ok, and BYE counts as Other.
  EXPECT_EQ(imap::greetingStatus("* OK [CAPABILITY IMAP4rev1] ready", &preauth), imap::Status::Ok);
  EXPECT_FALSE(preauth);
  EXPECT_EQ(imap::greetingStatus("* PREAUTH welcome", &preauth), imap::Status::Ok);
  EXPECT_TRUE(preauth);
  EXPECT_EQ(imap::greetingStatus("* BYE go away", &preauth), imap::Status::Other);
}

TEST(ImapProtocol, StringsTravelSoTheServerGetsExactlyTheirCharacters) {
  // Plain values are quoted, with a backslash before each quote and each backslash, and an empty
  // value becomes two quotes. CR LF, NUL, a byte above 0x7F and a 1001-byte value go out as
  // literals, bytes unchanged. As a quoted string, the CR LF row would end the command and start
  // "B2 DELETE INBOX".
  const struct { QByteArray value; QByteArray quoted; bool literal; } rows[] = {
      {"anna", "\"anna\"", false},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", false},
      {"", "\"\"", false},
      {"pass\r\nB2 DELETE INBOX", "", true},
      {QByteArray("nul\0x", 5), "", true},
      {"\xE4rger", "", true},
      {QByteArray(1001, 'x'), "", true},
  };
  for (const auto& r : rows) {
    const imap::Argument a = imap::encodeString(r.value);
    EXPECT_EQ(a.isLiteral, r.literal) << r.value.toStdString();
    if (r.literal) EXPECT_EQ(a.literal, r.value);
    else EXPECT_EQ(a.quoted, r.quoted);
  }
  // Login values: a value already in quotes is kept; an empty one stays empty.
  EXPECT_EQ(imap::encodeLoginValue("\"anna\"").quoted, "\"anna\"");
  // Only a value with both of its quotes is kept as it is. A single leading quote is escaped like
  // any other.
  EXPECT_EQ(imap::encodeLoginValue("\"anna").quoted, "\"\\\"anna\"");
  EXPECT_TRUE(imap::encodeLoginValue("").quoted.isEmpty());
  EXPECT_FALSE(imap::encodeLoginValue("").isLiteral);
  // Even inside quotes, CR LF forces a literal.
  EXPECT_TRUE(imap::encodeLoginValue("\"x\r\ny\"").isLiteral);
}

// Printable ASCII stays as it is, and "&" becomes "&-". Every other character, including tab, CJK
// and a character outside the 16-bit range, is written between "&" and "-". Each row is checked in
// both directions.
TEST(ImapProtocol, ModifiedUtf7) {
  const struct { QString name; QByteArray wire; } rows[] = {
      {QStringLiteral("INBOX"), "INBOX"},
      {QStringLiteral("Entw\u00fcrfe"), "Entw&APw-rfe"},
      {QStringLiteral("R&D"), "R&-D"},
      {QStringLiteral("~peter/mail/\u53f0\u5317/\u65e5\u672c\u8a9e"), "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
      {QStringLiteral("tab\there"), "tab&AAk-here"},
      {QStringLiteral("\U0001F4E7 mail"), "&2D3c5w- mail"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(imap::encodeMailboxName(r.name), r.wire);
    EXPECT_EQ(imap::decodeMailboxName(r.wire), r.name);
  }
  // A lone "&" with no closing "-", and a raw byte above 0x7F, are among the inputs that decode to
  // no value.
  for (const QByteArray& bad : {QByteArray("&"), QByteArray("&U,B"), QByteArray("&!!-"), QByteArray("&AP-"), QByteArray("a\x80")})
    EXPECT_FALSE(imap::decodeMailboxName(bad)) << bad.toStdString();
}

// A step that comes back early without an error of its own (Qt's waits do so when their
// time runs out while the socket only wrote, or only handled TLS records) does not end
// the wait; only a failure, a closed connection, the time or a stop does.
TEST(StepWait, EndsOnlyForAReasonNotForAStepThatCameBackEarly) {
  // Each "after" field is the step count at which that condition turns true, and -1 means never.
  // The budget is in milliseconds.
  const struct { const char* name; int doneAfter, failAfter, closeAfter, stopAfter; qint64 budget; WaitEnd end; } rows[] = {
      {"steps come back early, then done", 3, -1, -1, -1, 1000, WaitEnd::Done},
      {"the socket reports an error", -1, 2, -1, -1, 1000, WaitEnd::Failed},
      {"the connection goes", -1, -1, 2, -1, 1000, WaitEnd::Closed},
      {"a stop", -1, -1, -1, 1, 1000, WaitEnd::Stopped},
      {"the time runs out", -1, -1, -1, -1, 5, WaitEnd::TimedOut},
  };
  for (const auto& r : rows) {
    int steps = 0;
    qint64 budget = r.budget;
    StepWait wait;
    // after(n) becomes true once steps reaches n. A negative n never does.
    auto after = [&](int n) { return n >= 0 && steps >= n; };
    wait.done = [&] { return after(r.doneAfter); };
    wait.failed = [&] { return after(r.failAfter); };
    // The connection counts as open until closeAfter steps have passed.
    wait.connected = [&] { return !after(r.closeAfter); };
    wait.stopped = [&] { return after(r.stopAfter); };
    wait.left = [&] { return budget; };
    // Each step returns at once and uses one millisecond. The wait must never ask for a step
    // longer than longestStepMs.
    wait.step = [&](int ms) {
      ++steps;
      budget -= 1;  // each step comes back at once, having used a millisecond
      EXPECT_LE(ms, wait.longestStepMs);
    };
    // In the time-out row, five steps bring left() to zero. In the first row, done turns true at
    // step three, with 997 ms still left.
    EXPECT_EQ(waitInSteps(wait), r.end) << r.name;
  }
}
