// POP3 (RFC 1939) reply parsing, kept apart from the socket so that every byte a
// server may send can be checked, and fuzzed, on its own.
#pragma once

#include <QByteArray>
#include <optional>

namespace brivelo::pop3 {

// Lines longer than this (line break not counted) make the reading command fail.
constexpr int kMaxLineLength = 32768;

struct StatusLine {
  bool ok = false;     // "+OK"
  QByteArray text;     // what follows the status word and one blank
};

// A single status line without its line break; nullopt when it is neither +OK nor -ERR.
std::optional<StatusLine> parseStatusLine(const QByteArray& line);

// The count of a STAT reply: its first number; 0 when the text is empty; nullopt when
// the text does not start with a number that fits.
std::optional<int> parseStatCount(const QByteArray& text);

// The size a RETR reply announces ("+OK 1234 octets"), when it does and it is sane.
std::optional<qsizetype> announcedOctets(const QByteArray& text);

// The identifier of a "UIDL n" reply text ("n identifier"): from the first blank, at most
// 999 characters from there, blanks and control characters trimmed. Empty when none.
QByteArray extractUidl(const QByteArray& text);

// Reads a multi-line answer as it arrives, in pieces of any size: the terminating line
// "." ends it, a leading "." is removed from the other lines, and every other byte,
// CR LF included, is kept exactly as received.
class MultiLineDecoder {
 public:
  explicit MultiLineDecoder(QByteArray* out, int maxLineLength = kMaxLineLength) : out_(out), max_(maxLineLength) {}

  // Consumes bytes from `data`; returns how many it used. Once done() it uses no more,
  // so bytes after the terminating line stay with the caller.
  qsizetype feed(const char* data, qsizetype size);
  bool done() const { return done_; }
  // A line was longer than the limit: the answer is read to its end but counts as failed.
  bool overlong() const { return overlong_; }

 private:
  void finishLine(const char* line, qsizetype length);  // a whole line, line break included

  QByteArray* out_;
  int max_;
  QByteArray line_;   // the current line, not yet complete
  bool done_ = false;
  bool overlong_ = false;
  bool discarding_ = false;  // inside an overlong line
};

}  // namespace brivelo::pop3
