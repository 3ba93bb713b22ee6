/*
 * Reads a GNU gettext MO catalogue into a hash that maps each original string to its translation.
 * parse accepts either byte order and checks each table and string against the size before copying
 * it. load refuses files over 64 MiB before reading them. lookup and declaresUtf8 then read only
 * the hash.
 */
#include "MoCatalogue.h"

#include <QFile>

#include <cstring>

namespace brivelo {

namespace {

// The magic number as read in the writer's byte order, and as read reversed.
constexpr quint32 kMagic = 0x950412de;
constexpr quint32 kMagicSwapped = 0xde120495;
constexpr qint64 kMaxCatalogueSize = 64 * 1024 * 1024;

}  // namespace

std::optional<MoCatalogue> MoCatalogue::parse(const QByteArray& bytes, QString* error) {
  auto fail = [&](const char* why) -> std::optional<MoCatalogue> {
    if (error) *error = QString::fromLatin1(why);
    return std::nullopt;
  };
  const quint64 size = quint64(bytes.size());
  if (size < 28) return fail("file too short for a catalogue header");
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  quint32 magic;
  std::memcpy(&magic, data, 4);
  const bool swapped = magic == kMagicSwapped;
  if (magic != kMagic && !swapped) return fail("not a message catalogue (wrong magic number)");
  // Reads the 32-bit word at `offset`, byte-swapped when the magic number came out reversed.
  auto word = [&](quint64 offset) -> quint32 {
    quint32 v;
    std::memcpy(&v, data + offset, 4);
    return swapped ? __builtin_bswap32(v) : v;
  };
  // The upper 16 bits of the revision must be zero.
  if ((word(4) >> 16) != 0) return fail("unsupported catalogue revision");
  const quint64 count = word(8);
  const quint64 originals = word(12);
  const quint64 translations = word(16);
  // The sums are 64-bit, so 32-bit counts and offsets cannot overflow. Example: 3 entries with the
  // originals table at 28 need 28 + 3 * 8 = 52 bytes.
  if (originals + count * 8 > size || translations + count * 8 > size) return fail("string table past the end");
  MoCatalogue catalogue;
  catalogue.entries_.reserve(qsizetype(count));
  for (quint64 i = 0; i < count; ++i) {
    const quint64 idLength = word(originals + i * 8);
    const quint64 idOffset = word(originals + i * 8 + 4);
    const quint64 strLength = word(translations + i * 8);
    const quint64 strOffset = word(translations + i * 8 + 4);
    // Using >= keeps room for the NUL after each string, so a string ending exactly at the end of
    // the file is refused.
    if (idOffset + idLength >= size || strOffset + strLength >= size) return fail("string past the end");
    QByteArray id(reinterpret_cast<const char*>(data + idOffset), qsizetype(idLength));
    QByteArray str(reinterpret_cast<const char*>(data + strOffset), qsizetype(strLength));
    // A plural entry holds its forms separated by NUL; the singular form serves here.
    const qsizetype idNul = id.indexOf('\0');
    if (idNul >= 0) id.truncate(idNul);
    const qsizetype strNul = str.indexOf('\0');
    if (strNul >= 0) str.truncate(strNul);
    // A duplicate id replaces the earlier entry.
    catalogue.entries_.insert(id, str);
  }
  return catalogue;
}

std::optional<MoCatalogue> MoCatalogue::load(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return std::nullopt;
  }
  if (file.size() > kMaxCatalogueSize) {
    if (error) *error = QStringLiteral("catalogue too large");
    return std::nullopt;
  }
  return parse(file.readAll(), error);
}

std::optional<QByteArray> MoCatalogue::lookup(const QByteArray& id) const {
  const auto it = entries_.constFind(id);
  if (it == entries_.constEnd()) return std::nullopt;
  return *it;
}

// The header is the entry with an empty id. Its lines are lowercased and stripped of spaces, so
// "Content-Type: text/plain; charset=UTF-8" matches.
bool MoCatalogue::declaresUtf8() const {
  const auto header = lookup(QByteArray());
  if (!header) return false;
  for (const QByteArray& line : header->split('\n')) {
    const QByteArray l = line.toLower().replace(' ', "");
    if (l.startsWith("content-type:") && l.contains("charset=utf-8")) return true;
  }
  return false;
}

}  // namespace brivelo
