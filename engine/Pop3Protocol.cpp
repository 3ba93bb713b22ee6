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
  if (rest < line.size() && line[rest] != ' ') return std::nullopt;  // "+OKAY" is no status
  s.text = line.mid(rest + 1);
  return s;
}

std::optional<int> parseStatCount(const QByteArray& text) {
  const QByteArray t = text.trimmed();
  if (t.isEmpty()) return 0;
  qsizetype end = 0;
  while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
  if (end == 0 || end > 9) return std::nullopt;
  return t.left(end).toInt();
}

std::optional<qsizetype> announcedOctets(const QByteArray& text) {
  bool ok = false;
  const qint64 n = text.trimmed().split(' ').value(0).toLongLong(&ok);
  if (!ok || n < 0 || n > (256LL << 20)) return std::nullopt;
  return qsizetype(n);
}

QByteArray extractUidl(const QByteArray& text) {
  const qsizetype blank = text.indexOf(' ');
  QByteArray id = blank < 0 ? text : text.mid(blank, 999);
  auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; };
  qsizetype b = 0, e = id.size();
  while (b < e && isTrimmed(id[b])) ++b;
  while (e > b && isTrimmed(id[e - 1])) --e;
  return id.mid(b, e - b);
}

qsizetype MultiLineDecoder::feed(const char* data, qsizetype size) {
  qsizetype used = 0;
  while (used < size && !done_) {
    const char* start = data + used;
    const qsizetype left = size - used;
    if (discarding_) {
      const void* lf = std::memchr(start, '\n', size_t(left));
      const qsizetype take = lf ? static_cast<const char*>(lf) - start + 1 : left;
      used += take;
      if (lf) discarding_ = false;
      continue;
    }
    if (!line_.isEmpty()) {
      // Complete the line that an earlier piece began.
      const void* lf = std::memchr(start, '\n', size_t(left));
      const qsizetype take = lf ? static_cast<const char*>(lf) - start + 1 : left;
      if (line_.size() + take > max_ + 2 && !lf) {
        overlong_ = true;
        discarding_ = true;
        line_.clear();
        used += take;
        continue;
      }
      line_.append(start, take);
      used += take;
      if (lf) {
        finishLine(line_.constData(), line_.size());
        line_.clear();
      }
      continue;
    }
    // Whole lines straight from the piece: runs of ordinary lines are copied at once.
    qsizetype pos = 0;
    qsizetype runStart = 0;
    while (pos < left) {
      const void* lf = std::memchr(start + pos, '\n', size_t(left - pos));
      if (!lf) break;
      const qsizetype end = static_cast<const char*>(lf) - start + 1;
      qsizetype content = end - pos - 1;
      if (content > 0 && start[end - 2] == '\r') --content;
      if (start[pos] == '.' || content > max_) {
        out_->append(start + runStart, pos - runStart);
        finishLine(start + pos, end - pos);
        runStart = end;
        if (done_) {
          pos = end;
          break;
        }
      }
      pos = end;
    }
    out_->append(start + runStart, pos - runStart);
    used += pos;
    if (done_ || pos == left) continue;
    // A partial line at the end of the piece waits for the rest.
    const qsizetype rest = left - pos;
    if (rest > max_ + 2) {
      overlong_ = true;
      discarding_ = true;
    } else {
      line_.append(start + pos, rest);
    }
    used += rest;
  }
  return used;
}

void MultiLineDecoder::finishLine(const char* line, qsizetype length) {
  qsizetype content = length - 1;
  if (content > 0 && line[content - 1] == '\r') --content;
  if (content == 1 && line[0] == '.') {
    done_ = true;
  } else if (content > max_) {
    overlong_ = true;
  } else if (line[0] == '.') {
    out_->append(line + 1, length - 1);
  } else {
    out_->append(line, length);
  }
}

}  // namespace brivelo::pop3
