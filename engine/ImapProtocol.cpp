/*
 * Implements the IMAP pieces that need no socket. ResponseReader assembles whole responses from
 * bytes split at any point, and charges each literal's announced size against the response cap
 * before its bytes arrive. Free functions read status responses, response codes and capability
 * lists from a response's text, choose between a quoted string and a literal for an argument, and
 * convert mailbox names to and from modified UTF-7, which parseListResponse uses on a LIST reply.
 * After hasResponse turns true, feed consumes nothing until take is called, and after failed it
 * consumes nothing at all.
 */
#include "ImapProtocol.h"

#include <cstring>

namespace brivelo::imap {

namespace {

// A line that ends in "{n}" or "{n+}" announces n bytes of literal data.
qsizetype literalAnnounced(const QByteArray& line) {
  // Returns -1 when the line announces no literal. For "ab {12}", open is 3 and the digits are
  // mid(4, 2), "12"; for "{5+}" the '+' is dropped, giving 5. "{0}" gives 0.
  if (!line.endsWith('}')) return -1;
  const qsizetype open = line.lastIndexOf('{');
  if (open < 0) return -1;
  QByteArray digits = line.mid(open + 1, line.size() - open - 2);
  if (digits.endsWith('+')) digits.chop(1);
  // Empty braces, or more than 12 digits, do not count as an announcement.
  if (digits.isEmpty() || digits.size() > 12) return -1;
  for (char c : digits)
    if (c < '0' || c > '9') return -1;
  return digits.toLongLong();
}

}  // namespace

// Switches between line mode and literal mode. It returns at the end of the input, once a response
// is complete, or on failure; bytes it leaves unused must be fed again after take().
qsizetype ResponseReader::feed(const char* data, qsizetype size) {
  qsizetype used = 0;
  while (used < size && !complete_ && !failed_) {
    // In literal mode, raw bytes go into the newest literal until the announced count is used up.
    // Line mode then resumes for the text that follows the literal.
    if (literalLeft_ >= 0) {
      const qsizetype take = qMin(literalLeft_, size - used);
      current_.literals.last().append(data + used, take);
      literalLeft_ -= take;
      used += take;
      if (literalLeft_ == 0) literalLeft_ = -1;
      continue;
    }
    const char* start = data + used;
    const void* lf = std::memchr(start, '\n', size_t(size - used));
    // take counts the LF itself; without one, the rest of the input is a partial line that stays
    // in line_ for the next call.
    const qsizetype take = lf ? static_cast<const char*>(lf) - start + 1 : size - used;
    // Checked before appending, and the partial line held so far counts too. A line that crosses
    // kMaxLineLength across several pieces therefore fails on the piece that would cross it.
    if (line_.size() + take > kMaxLineLength || responseSize_ + take > kMaxResponse) {
      failed_ = true;
      break;
    }
    line_.append(start, take);
    used += take;
    responseSize_ += take;
    if (!lf) continue;
    // A bare LF is accepted as a line end as well as CRLF.
    line_.chop(1);
    if (line_.endsWith('\r')) line_.chop(1);
    // The lines of one response are joined with no separator. The text after a literal thus
    // follows its "{n}" marker directly.
    current_.text.append(line_);
    const qsizetype announced = literalAnnounced(line_);
    line_.clear();
    if (announced < 0) {
      complete_ = true;
    } else if (announced > kMaxResponse - responseSize_) {
      failed_ = true;
    } else {
      // Grows as the bytes come: an announcement alone allocates nothing.
      current_.literals.append(QByteArray());
      responseSize_ += announced;
      // A "{0}" literal needs no bytes: an empty literal is recorded and line mode continues.
      literalLeft_ = announced > 0 ? announced : -1;
    }
  }
  return used;
}

// line_ is already empty and literalLeft_ is -1 once a response is complete, so resetting these
// fields readies the next response. failed_ is not touched.
Response ResponseReader::take() {
  Response r = std::move(current_);
  current_ = Response();
  complete_ = false;
  responseSize_ = 0;
  return r;
}

namespace {

// The text of a status response after its tag and status word ("B3 NO [TOOBIG] too
// large" gives "[TOOBIG] too large"); empty for any other response.
QByteArray statusText(const QByteArray& text) {
  const qsizetype tagEnd = text.indexOf(' ');
  // Rejects a text with no space, or one that starts with a space. The tag may be "*", so untagged
  // status responses work too.
  if (tagEnd <= 0) return {};
  const qsizetype wordEnd = text.indexOf(' ', tagEnd + 1);
  const QByteArray word = text.mid(tagEnd + 1, wordEnd < 0 ? -1 : wordEnd - tagEnd - 1).toUpper();
  if (word != "OK" && word != "NO" && word != "BAD" && word != "PREAUTH" && word != "BYE") return {};
  // "B3 NO" with no words after the status gives an empty result.
  return wordEnd < 0 ? QByteArray() : text.mid(wordEnd + 1);
}

// The inside of the response code that opens a status response's text; a bracket
// further on is the server's prose, not a code (RFC 3501 7.1).
QByteArray codeContent(const QByteArray& text) {
  // "* OK [CAPABILITY IMAP4rev1 STARTTLS] ready" gives "CAPABILITY IMAP4rev1 STARTTLS". An
  // unclosed bracket gives nothing.
  const QByteArray rest = statusText(text);
  if (!rest.startsWith('[')) return {};
  const qsizetype close = rest.indexOf(']');
  if (close < 0) return {};
  return rest.mid(1, close - 1);
}

}  // namespace

// Only the first word is kept, so "[APPENDUID 5 12]" gives "APPENDUID".
QByteArray responseCode(const QByteArray& text) { return codeContent(text).split(' ').value(0).toUpper(); }

QByteArray responseWords(const QByteArray& text) { return statusText(text); }

QList<QByteArray> capabilities(const QByteArray& text) {
  QByteArray list;
  const QByteArray code = codeContent(text);
  // The response code is tried first. "* CAPABILITY ..." is no status response, so it falls
  // through to the second test. "* CAPABILITY IMAP4rev1 literal+" gives IMAP4REV1 and LITERAL+;
  // empty pieces from doubled spaces are dropped.
  if (code.size() > 11 && qstrnicmp(code.constData(), "CAPABILITY ", 11) == 0)
    list = code.mid(11);
  else if (text.size() >= 13 && qstrnicmp(text.constData(), "* CAPABILITY ", 13) == 0)
    list = text.mid(13);
  QList<QByteArray> names;
  for (const QByteArray& name : list.toUpper().split(' '))
    if (!name.isEmpty()) names << name;
  return names;
}

std::optional<Status> taggedStatus(const QByteArray& text, const QByteArray& tag) {
  if (!text.startsWith(tag + ' ')) return std::nullopt;
  const QByteArray rest = text.mid(tag.size() + 1);
  auto is = [&](const char* word) {
    const qsizetype n = qsizetype(std::strlen(word));
    // The word must end at a space or at the end of the text, so "A1 OKAY" is Other. Case does not
    // matter.
    return rest.size() >= n && qstrnicmp(rest.constData(), word, n) == 0 && (rest.size() == n || rest[n] == ' ');
  };
  if (is("OK")) return Status::Ok;
  if (is("NO")) return Status::No;
  if (is("BAD")) return Status::Bad;
  return Status::Other;
}

Status greetingStatus(const QByteArray& text, bool* preauth) {
  *preauth = false;
  if (const auto s = taggedStatus(text, "*"); s && *s == Status::Ok) return Status::Ok;
  // The same word-boundary rule as taggedStatus. "* BYE" or anything else gives Other.
  if (text.size() >= 9 && qstrnicmp(text.constData(), "* PREAUTH", 9) == 0 && (text.size() == 9 || text[9] == ' ')) {
    *preauth = true;
    return Status::Ok;
  }
  return Status::Other;
}

Argument encodeString(const QByteArray& value) {
  Argument a;
  // More than 1000 bytes, or any NUL, CR, LF or 8-bit byte, forces a literal. Otherwise only '"'
  // and '\' are escaped: a"b becomes "a\"b", and an empty value becomes "".
  bool needsLiteral = value.size() > 1000;
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u == 0 || u == '\r' || u == '\n' || u >= 0x80) needsLiteral = true;
  }
  if (needsLiteral) {
    a.isLiteral = true;
    a.literal = value;
    return a;
  }
  a.quoted.reserve(value.size() + 2);
  a.quoted += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') a.quoted += '\\';
    a.quoted += c;
  }
  a.quoted += '"';
  return a;
}

Argument encodeLoginValue(const QByteArray& value) {
  // An empty value gives an empty, non-literal Argument, which holds no bytes to send.
  if (value.isEmpty()) return Argument{};
  if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
    bool safe = true;
    for (char c : value)
      if (c == '\r' || c == '\n' || c == '\0') safe = false;
    // Kept verbatim as the quoted form, quotes included, with no escaping of what lies inside;
    // 8-bit bytes stay as they are.
    if (safe) return Argument{value, QByteArray(), false};
    // A pre-quoted value with a line break would split the command: send its content.
    return encodeString(value.mid(1, value.size() - 2));
  }
  return encodeString(value);
}

namespace {

// The modified base64 alphabet, with ',' where standard base64 has '/'; b64Value below is its
// inverse.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int b64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

}  // namespace

// "&" becomes "&-". A run of other characters becomes '&', base64 of its UTF-16 big-endian units
// without padding, then '-': "é" (U+00E9) gives bytes 00 E9 and so "&AOk-". A character beyond the
// BMP travels as its two surrogate units.
QByteArray encodeMailboxName(const QString& name) {
  QByteArray out;
  qsizetype i = 0;
  const qsizetype n = name.size();
  while (i < n) {
    const char16_t c = name[i].unicode();
    if (c >= 0x20 && c <= 0x7e) {
      out += char(c);
      if (c == '&') out += '-';
      ++i;
      continue;
    }
    // A run of characters outside printable ASCII, as base64 of its UTF-16 big-endian form.
    QByteArray utf16;
    while (i < n && !(name[i].unicode() >= 0x20 && name[i].unicode() <= 0x7e)) {
      const char16_t u = name[i].unicode();
      utf16 += char(u >> 8);
      utf16 += char(u & 0xff);
      ++i;
    }
    out += '&';
    quint32 bits = 0;
    int count = 0;
    for (char byte : utf16) {
      bits = (bits << 8) | static_cast<unsigned char>(byte);
      count += 8;
      while (count >= 6) {
        count -= 6;
        out += kB64[(bits >> count) & 63];
      }
    }
    // Leftover bits are padded with zeros on the right to make the last six-bit digit. For 00 E9,
    // the final four bits 1001 become 100100, that is 36, 'k'.
    if (count > 0) out += kB64[(bits << (6 - count)) & 63];
    out += '-';
  }
  return out;
}

std::optional<QString> decodeMailboxName(const QByteArray& encoded) {
  QString out;
  qsizetype i = 0;
  const qsizetype n = encoded.size();
  while (i < n) {
    const char c = encoded[i];
    if (c != '&') {
      // Raw bytes outside printable ASCII are not valid modified UTF-7.
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return std::nullopt;
      out += QLatin1Char(c);
      ++i;
      continue;
    }
    // The first '-' ends the run, since '-' is not a base64 digit. "&-" stands for a plain '&'.
    const qsizetype end = encoded.indexOf('-', i + 1);
    if (end < 0) return std::nullopt;
    if (end == i + 1) {
      out += QLatin1Char('&');
      i = end + 1;
      continue;
    }
    quint32 bits = 0;
    int count = 0;
    QByteArray utf16;
    for (qsizetype k = i + 1; k < end; ++k) {
      const int v = b64Value(encoded[k]);
      if (v < 0) return std::nullopt;
      bits = (bits << 6) | quint32(v);
      count += 6;
      if (count >= 8) {
        count -= 8;
        utf16 += char((bits >> count) & 0xff);
      }
    }
    // Rejects a run that decodes to an odd number of bytes or leaves nonzero padding bits. For
    // "&AOk-", 18 bits give bytes 00 and E9, and the two leftover bits of 36 are zero.
    if (utf16.size() % 2 != 0 || (bits & ((1u << count) - 1)) != 0) return std::nullopt;
    for (qsizetype k = 0; k < utf16.size(); k += 2)
      out += QChar(char16_t((static_cast<unsigned char>(utf16[k]) << 8) | static_cast<unsigned char>(utf16[k + 1])));
    i = end + 1;
  }
  return out;
}

namespace {

// Reads an astring or nstring at `pos` of `text`; literals come from `literals`.
std::optional<QByteArray> readString(const QByteArray& text, qsizetype& pos, const QList<QByteArray>& literals,
                                     int& literalIndex) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  // A quoted string has its backslash escapes removed and must be closed. "{n}" takes the next
  // literal in order, so literalIndex must be shared across calls on one response. Anything else
  // runs to the next space, so NIL comes back as the bytes "NIL".
  if (pos >= text.size()) return std::nullopt;
  if (text[pos] == '"') {
    QByteArray value;
    ++pos;
    while (pos < text.size() && text[pos] != '"') {
      if (text[pos] == '\\') {
        ++pos;
        if (pos >= text.size()) return std::nullopt;
      }
      value += text[pos++];
    }
    if (pos >= text.size()) return std::nullopt;
    ++pos;
    return value;
  }
  if (text[pos] == '{') {
    const qsizetype close = text.indexOf('}', pos);
    if (close < 0 || literalIndex >= literals.size()) return std::nullopt;
    pos = close + 1;
    return literals[literalIndex++];
  }
  const qsizetype start = pos;
  while (pos < text.size() && text[pos] != ' ') ++pos;
  return text.mid(start, pos - start);
}

}  // namespace

std::optional<QString> parseListResponse(const Response& response) {
  const QByteArray& t = response.text;
  // For "* LIST (\HasNoChildren) "/" INBOX", the flags are skipped to the first ')', "/" is read
  // as the delimiter and INBOX as the name.
  if (t.size() < 7 || qstrnicmp(t.constData(), "* LIST ", 7) != 0) return std::nullopt;
  qsizetype pos = 7;
  if (pos >= t.size() || t[pos] != '(') return std::nullopt;
  const qsizetype close = t.indexOf(')', pos);
  if (close < 0) return std::nullopt;
  pos = close + 1;
  int literalIndex = 0;
  const auto delimiter = readString(t, pos, response.literals, literalIndex);  // quoted char or NIL
  if (!delimiter) return std::nullopt;
  const auto name = readString(t, pos, response.literals, literalIndex);
  // An empty mailbox name is rejected.
  if (!name || name->isEmpty()) return std::nullopt;
  // A name that is not valid modified UTF-7 is shown as the server sent it.
  if (const auto decoded = decodeMailboxName(*name)) return *decoded;
  return QString::fromUtf8(*name);
}

}  // namespace brivelo::imap
