#include "Pop3Protocol.h"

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
    const void* lf = std::memchr(start, '\n', size_t(size - used));
    const qsizetype take = lf ? static_cast<const char*>(lf) - start + 1 : size - used;
    if (discarding_) {
      used += take;
      if (lf) discarding_ = false;
      continue;
    }
    if (!lf) {
      // Keep the partial line unless it already broke the limit (plus room for CR).
      if (line_.size() + take > max_ + 1) {
        overlong_ = true;
        discarding_ = true;
        line_.clear();
      } else {
        line_.append(start, take);
      }
      used += take;
      continue;
    }
    line_.append(start, take);
    used += take;
    qsizetype content = line_.size() - 1;
    if (content > 0 && line_[content - 1] == '\r') --content;
    if (content == 1 && line_[0] == '.') {
      done_ = true;
    } else if (content > max_) {
      overlong_ = true;
    } else if (line_.startsWith('.')) {
      out_->append(line_.constData() + 1, line_.size() - 1);
    } else {
      out_->append(line_);
    }
    line_.clear();
  }
  return used;
}

}  // namespace brivelo::pop3
