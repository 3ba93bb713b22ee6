/*
 * Parses POP3 replies from raw bytes, with no socket involved: status lines, STAT and UIDL
 * numbers, CAPA entries and LIST sizes, each a pure function of its input. MultiLineDecoder is the
 * streaming part. The caller feeds it received pieces in order, and it unstuffs them into the
 * caller's buffer through keep(). It stops consuming at the terminating line, so the bytes after
 * that line stay with the caller.
 */
#include "Pop3Protocol.h"

#include <QList>

#include <cstring>

namespace brivelo::pop3 {

std::optional<StatusLine> parseStatusLine(const QByteArray& line) {
  StatusLine s;
  qsizetype rest;
  if (line.startsWith("+OK")) {
    s.ok = true;
    rest = 3;
  } else if (line.startsWith("-ERR")) {
    rest = 4;
  } else {
    return std::nullopt;
  }
  // A bare "+OK" or "-ERR" passes, because rest equals the size, and mid(rest + 1) then gives an
  // empty text.
  if (rest < line.size() && line[rest] != ' ') return std::nullopt;  // "+OKAY" is no status
  s.text = line.mid(rest + 1);
  return s;
}

std::optional<int> parseStatCount(const QByteArray& text) {
  const QByteArray t = text.trimmed();
  if (t.isEmpty()) return 0;
  qsizetype end = 0;
  while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
  // At most nine digits are taken, so the number always fits in an int: "12abc" gives 12 and "abc"
  // gives nullopt.
  if (end == 0 || end > 9) return std::nullopt;
  return t.left(end).toInt();
}

QByteArray extractUidl(const QByteArray& text) {
  const qsizetype blank = text.indexOf(' ');
  // The 999 bytes counted include the blank itself, which the trimming below removes, so "3 abc "
  // gives "abc".
  QByteArray id = blank < 0 ? text : text.mid(blank, 999);
  auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; };
  qsizetype b = 0, e = id.size();
  while (b < e && isTrimmed(id[b])) ++b;
  while (e > b && isTrimmed(id[e - 1])) --e;
  return id.mid(b, e - b);
}

std::optional<int> uidlReplyNumber(const QByteArray& text) {
  const QByteArray t = text.trimmed();
  qsizetype end = 0;
  while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
  if (end == 0 || end > 9) return std::nullopt;
  return t.left(end).toInt();
}

bool listsCapability(const QByteArray& capaAnswer, const QByteArray& name) {
  for (const QByteArray& line : capaAnswer.split('\n')) {
    const QByteArray word = line.trimmed().split(' ').value(0);
    if (word.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

QList<QByteArray> capabilityArguments(const QByteArray& capaAnswer, const QByteArray& name) {
  for (const QByteArray& line : capaAnswer.split('\n')) {
    QList<QByteArray> words = line.simplified().split(' ');
    if (words.value(0).compare(name, Qt::CaseInsensitive) == 0) return words.mid(1);
  }
  return {};
}

std::map<int, qint64> parseScanListing(const QByteArray& answer) {
  std::map<int, qint64> sizes;
  for (const QByteArray& line : answer.split('\n')) {
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() < 2) continue;
    bool numberOk = false;
    bool sizeOk = false;
    const int n = words[0].toInt(&numberOk);
    const qint64 size = words[1].toLongLong(&sizeOk);
    // When a message number repeats, its first size stays, because emplace does not overwrite an
    // existing key.
    if (numberOk && sizeOk && n > 0 && size >= 0) sizes.emplace(n, size);
  }
  return sizes;
}

void MultiLineDecoder::keep(const char* bytes, qsizetype length) {
  size_ += length;
  if (tooLarge_) return;
  // Past the limit the partial output is dropped and its memory released, while size_ above still
  // counts every later byte.
  if (out_->size() + length > max_) {
    tooLarge_ = true;
    out_->clear();
    out_->squeeze();
    return;
  }
  out_->append(bytes, length);
}

qsizetype MultiLineDecoder::feed(const char* data, qsizetype size) {
  qsizetype used = 0;
  while (used < size && !done_) {
    const char c = data[used];
    // The line began with ".\r". An LF now makes it the terminator; any other byte means the CR
    // was data, so the CR is kept and that byte is looked at again without being consumed.
    if (dotCr_) {
      dotCr_ = false;
      if (c == '\n') {
        done_ = true;
        ++used;
        continue;
      }
      keep("\r", 1);  // "." then CR and more: an unstuffed line that begins with CR
      lineStart_ = false;
      continue;
    }
    // This is dot-unstuffing: "..x" keeps ".x", because the second dot is left unconsumed and then
    // copied below as ordinary text.
    if (dot_) {
      dot_ = false;
      if (c == '\r') {
        dotCr_ = true;
        ++used;
        continue;
      }
      if (c == '\n') {  // a bare LF after the dot ends the answer as well
        done_ = true;
        ++used;
        continue;
      }
      lineStart_ = false;  // the leading dot is dropped; the line goes on
      continue;
    }
    if (lineStart_ && c == '.') {
      dot_ = true;
      ++used;
      continue;
    }
    // From here to the next line that begins with a dot (or the end of the piece), the
    // bytes are kept as they are: runs of ordinary lines are copied at once.
    qsizetype pos = used;
    for (;;) {
      const void* lf = std::memchr(data + pos, '\n', size_t(size - pos));
      if (!lf) {
        pos = size;
        lineStart_ = false;
        break;
      }
      pos = static_cast<const char*>(lf) - data + 1;
      lineStart_ = true;
      // Copying stops after an LF when the next line begins with a dot, so the dot is handled
      // above, or at the piece's end; lineStart_ carries that state into the next feed.
      if (pos == size || data[pos] == '.') break;
    }
    keep(data + used, pos - used);
    used = pos;
  }
  return used;
}

}  // namespace brivelo::pop3
