// POP3 (RFC 1939) reply parsing, kept apart from the socket so that every byte a
// server may send can be checked, and fuzzed, on its own.
#pragma once

#include <QByteArray>
#include <QList>
#include <map>
#include <optional>

namespace brivelo::pop3 {

// Status lines longer than this (line break not counted) make the reading command fail.
// The lines of a message may be of any length; the message as a whole is bounded.
constexpr int kMaxLineLength = 32768;
// A message larger than this is not taken: it is read to its end and dropped.
constexpr qsizetype kMaxMessageSize = qsizetype(256) << 20;

struct StatusLine {
  bool ok = false;     // "+OK"
  QByteArray text;     // what follows the status word and one blank
};

// A single status line without its line break; nullopt when it is neither +OK nor -ERR.
std::optional<StatusLine> parseStatusLine(const QByteArray& line);

// The count of a STAT reply: its first number; 0 when the text is empty; nullopt when
// the text does not start with a number that fits.
std::optional<int> parseStatCount(const QByteArray& text);

// The identifier of a "UIDL n" reply text ("n identifier"): from the first blank, at most
// 999 characters from there, blanks and control characters trimmed. Empty when none.
QByteArray extractUidl(const QByteArray& text);

// The number a "UIDL n" reply text starts with ("n identifier"); nullopt when none.
std::optional<int> uidlReplyNumber(const QByteArray& text);

// Whether a CAPA answer (one capability a line) lists `name`, case aside.
bool listsCapability(const QByteArray& capaAnswer, const QByteArray& name);

// The words after `name` on its line of a CAPA answer ("LOGIN-DELAY 60 USER" gives
// "60", "USER"); empty when it is not listed or has none.
QList<QByteArray> capabilityArguments(const QByteArray& capaAnswer, const QByteArray& name);

// The sizes of a LIST answer ("n size" a line), by message number; lines that are not
// two numbers are passed over.
std::map<int, qint64> parseScanListing(const QByteArray& answer);

// Reads a multi-line answer as it arrives, in pieces of any size: the terminating line
// "." ends it, a leading "." is removed from the other lines, and every other byte,
// CR LF included, is kept exactly as received. Lines may be of any length; memory
// grows with what arrives, up to maxSize, beyond which the rest is only counted.
class MultiLineDecoder {
 public:
  explicit MultiLineDecoder(QByteArray* out, qsizetype maxSize = kMaxMessageSize) : out_(out), max_(maxSize) {}

  // Consumes bytes from `data`; returns how many it used. Once done() it uses no more,
  // so bytes after the terminating line stay with the caller.
  qsizetype feed(const char* data, qsizetype size);
  bool done() const { return done_; }
  // The answer was larger than maxSize: read to its end, but out holds only a part.
  bool tooLarge() const { return tooLarge_; }
  // The size of the answer as decoded, also beyond maxSize.
  qint64 size() const { return size_; }

 private:
  void keep(const char* bytes, qsizetype length);

  QByteArray* out_;
  qsizetype max_;
  qint64 size_ = 0;
  bool lineStart_ = true;  // the next byte begins a line
  bool dot_ = false;       // a line began with "." (held back)
  bool dotCr_ = false;     // a line began with ".\r" (held back)
  bool done_ = false;
  bool tooLarge_ = false;
};

}  // namespace brivelo::pop3
