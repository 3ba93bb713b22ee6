// IMAP4 (RFC 3501) pieces that need no socket: the response reader, the one rule for
// how a string travels, mailbox names in modified UTF-7, and the LIST reply.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace brivelo::imap {

// One server response: its text (line breaks removed; a literal stays as its "{n}"
// marker) and the literals it carried, in order.
struct Response {
  QByteArray text;
  QList<QByteArray> literals;
};

// Collects responses from bytes that arrive in pieces of any size. Memory grows with
// the bytes received, never with what a literal announces, and one whole response
// (lines and literals together) is bounded.
class ResponseReader {
 public:
  static constexpr qsizetype kMaxLineLength = 1 << 20;
  static constexpr qsizetype kMaxResponse = 64 << 20;

  // Consumes bytes; returns how many it used (it stops after a complete response).
  qsizetype feed(const char* data, qsizetype size);
  bool hasResponse() const { return complete_; }
  Response take();
  // The server sent something no client should accept (a line or response too large).
  bool failed() const { return failed_; }

 private:
  Response current_;
  QByteArray line_;
  qsizetype literalLeft_ = -1;  // bytes of the current literal still to come, -1: none
  qsizetype responseSize_ = 0;  // bytes of the current response so far, announced ones included
  bool complete_ = false;
  bool failed_ = false;
};

enum class Status { Ok, No, Bad, Other };

// The response code of a status response ("B3 NO [TOOBIG] too large" gives "TOOBIG"),
// upper-cased; empty when its text does not begin with one.
QByteArray responseCode(const QByteArray& text);
// What a status response says after its tag and status word ("B3 NO [TRYCREATE] No
// such mailbox" gives "[TRYCREATE] No such mailbox"); empty for other responses.
QByteArray responseWords(const QByteArray& text);
// The capabilities of a "[CAPABILITY ...]" response code at the start of a status
// response's text, or of an untagged "* CAPABILITY ..." response, upper-cased; empty
// when the text has neither.
QList<QByteArray> capabilities(const QByteArray& text);

// Status of a tagged response "<tag> OK|NO|BAD ..."; nullopt when it is not tagged `tag`.
std::optional<Status> taggedStatus(const QByteArray& text, const QByteArray& tag);
// The status of an untagged greeting: "* OK", "* PREAUTH" (Ok with *preauth set), else Other.
Status greetingStatus(const QByteArray& text, bool* preauth);

// How a string travels on the wire: as a quoted string with '"' and '\' escaped, or as
// a literal when a quoted string cannot carry it (CR, LF, NUL, 8-bit bytes, long).
struct Argument {
  QByteArray quoted;  // the quoted form, when not a literal
  QByteArray literal; // the bytes of the literal
  bool isLiteral = false;
};
Argument encodeString(const QByteArray& value);

// Login and password values: a value that already begins and ends with '"' is kept as
// typed (people rely on it), unless it could break the command line; every other value
// travels through encodeString. An empty value stays empty.
Argument encodeLoginValue(const QByteArray& value);

// Mailbox names in modified UTF-7 (RFC 3501 section 5.1.3).
QByteArray encodeMailboxName(const QString& name);
std::optional<QString> decodeMailboxName(const QByteArray& encoded);

// The mailbox name of an untagged LIST response, decoded for people to read; nullopt
// when the response is no well-formed LIST reply.
std::optional<QString> parseListResponse(const Response& response);

}  // namespace brivelo::imap
