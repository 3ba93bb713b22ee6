/*
 * Turns a pass phrase into a 16-byte key and uses it to encipher passwords in 8-byte blocks stored
 * as Base64. deriveKey feeds the phrase bytes into a 256-byte buffer and a 16-byte accumulator
 * stirred with mix4 after every 8 bytes, then enciphers the first 16 buffer bytes under the
 * accumulator with digestEncipher. scheduleKey reduces the key to two XOR words. streamEncipher
 * XORs each whole block with them and adds a final block holding the leftover bytes and their
 * count in its last byte. streamDecipher undoes that and refuses a count above 7. EncryptPassword
 * and DecryptPassword chain key derivation, block transform and Base64.
 */
#include "PasswordCipher.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace brivelo {
namespace {

using u32 = std::uint32_t;

// Derivation constants. Stored passwords depend on them: never change these values.
constexpr std::uint8_t kFillByte = 0x3C;
// Each seed fills every other slot of the mixing state in digestEncipher; the second is the
// bitwise complement of the first.
constexpr u32 kSeedWord1 = 0xA7A7A7A7u;
constexpr u32 kSeedWord2 = ~kSeedWord1;  // 0x58585858

// The first 256 bytes of the hexadecimal expansion of the fractional part of pi.
constexpr std::uint8_t kPiBytes[256] = {
    0x24, 0x3F, 0x6A, 0x88, 0x85, 0xA3, 0x08, 0xD3, 0x13, 0x19, 0x8A, 0x2E, 0x03, 0x70, 0x73, 0x44,
    0xA4, 0x09, 0x38, 0x22, 0x29, 0x9F, 0x31, 0xD0, 0x08, 0x2E, 0xFA, 0x98, 0xEC, 0x4E, 0x6C, 0x89,
    0x45, 0x28, 0x21, 0xE6, 0x38, 0xD0, 0x13, 0x77, 0xBE, 0x54, 0x66, 0xCF, 0x34, 0xE9, 0x0C, 0x6C,
    0xC0, 0xAC, 0x29, 0xB7, 0xC9, 0x7C, 0x50, 0xDD, 0x3F, 0x84, 0xD5, 0xB5, 0xB5, 0x47, 0x09, 0x17,
    0x92, 0x16, 0xD5, 0xD9, 0x89, 0x79, 0xFB, 0x1B, 0xD1, 0x31, 0x0B, 0xA6, 0x98, 0xDF, 0xB5, 0xAC,
    0x2F, 0xFD, 0x72, 0xDB, 0xD0, 0x1A, 0xDF, 0xB7, 0xB8, 0xE1, 0xAF, 0xED, 0x6A, 0x26, 0x7E, 0x96,
    0xBA, 0x7C, 0x90, 0x45, 0xF1, 0x2C, 0x7F, 0x99, 0x24, 0xA1, 0x99, 0x47, 0xB3, 0x91, 0x6C, 0xF7,
    0x08, 0x01, 0xF2, 0xE2, 0x85, 0x8E, 0xFC, 0x16, 0x63, 0x69, 0x20, 0xD8, 0x71, 0x57, 0x4E, 0x69,
    0xA4, 0x58, 0xFE, 0xA3, 0xF4, 0x93, 0x3D, 0x7E, 0x0D, 0x95, 0x74, 0x8F, 0x72, 0x8E, 0xB6, 0x58,
    0x71, 0x8B, 0xCD, 0x58, 0x82, 0x15, 0x4A, 0xEE, 0x7B, 0x54, 0xA4, 0x1D, 0xC2, 0x5A, 0x59, 0xB5,
    0x9C, 0x30, 0xD5, 0x39, 0x2A, 0xF2, 0x60, 0x13, 0xC5, 0xD1, 0xB0, 0x23, 0x28, 0x60, 0x85, 0xF0,
    0xCA, 0x41, 0x79, 0x18, 0xB8, 0xDB, 0x38, 0xEF, 0x8E, 0x79, 0xDC, 0xB0, 0x60, 0x3A, 0x18, 0x0E,
    0x6C, 0x9E, 0x0E, 0x8B, 0xB0, 0x1E, 0x8A, 0x3E, 0xD7, 0x15, 0x77, 0xC1, 0xBD, 0x31, 0x4B, 0x27,
    0x78, 0xAF, 0x2F, 0xDA, 0x55, 0x60, 0x5C, 0x60, 0xE6, 0x55, 0x25, 0xF3, 0xAA, 0x55, 0xAB, 0x94,
    0x57, 0x48, 0x98, 0x62, 0x63, 0xE8, 0x14, 0x40, 0x55, 0xCA, 0x39, 0x6A, 0x2A, 0xAB, 0x10, 0xB6,
    0xB4, 0xCC, 0x5C, 0x34, 0x11, 0x41, 0xE8, 0xCE, 0xA1, 0x54, 0x86, 0xAF, 0x7C, 0x72, 0xE9, 0x93,
};

// Blowfish's initial P-array: the first 18 words of the same expansion.
u32 piWordBigEndian(int index) {
  // Reads four table bytes at 4 * index, so index may run from 0 to 63; scheduleKey uses 0 to 17.
  const std::uint8_t* p = kPiBytes + 4 * index;
  return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

u32 loadLE(const std::uint8_t* p) {
  // Little-endian: bytes 01 02 03 04 load as 0x04030201.
  return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

void storeLE(std::uint8_t* p, u32 w) {
  p[0] = std::uint8_t(w);
  p[1] = std::uint8_t(w >> 8);
  p[2] = std::uint8_t(w >> 16);
  p[3] = std::uint8_t(w >> 24);
}

void mix4(u32& a, u32& b, u32& c, u32& d) {
  // All arithmetic is on unsigned 32-bit words and wraps modulo 2^32.
  d += a; a += d; d ^= d >> 7;
  c += d; d += c; c ^= c << 13;
  b += c; c += b; b ^= b >> 17;
  a += b; b += a; a ^= a << 9;
  d += a; a += d; d ^= d >> 3;
  c += d; d += c; c ^= c << 7;
  b += c; c += b; b ^= a >> 15;
  a += b; b += a; a ^= a << 11;
}

void mix8(std::array<u32, 8>& s) {
  // Each line shifts one word into the next and adds across the eight words in a ring, so after a
  // pass every word depends on all the others.
  u32 &a = s[0], &b = s[1], &c = s[2], &d = s[3], &e = s[4], &f = s[5], &g = s[6], &h = s[7];
  a ^= b << 11; d += a; b += c;
  b ^= c >> 2;  e += b; c += d;
  c ^= d << 8;  f += c; d += e;
  d ^= e >> 16; g += d; e += f;
  e ^= f << 10; h += e; f += g;
  f ^= g >> 4;  a += f; g += h;
  g ^= h << 8;  b += g; h += a;
  h ^= a >> 9;  c += h; a += b;
}

// The 16-byte block cipher used only to turn the digest state into the key.
std::array<std::uint8_t, 16> digestEncipher(const std::uint8_t block[16], const std::uint8_t key[16]) {
  u32 k[4];
  for (int i = 0; i < 4; ++i) k[i] = loadLE(key + 4 * i);
  u32 sk[16];
  const u32 seeds[2] = {kSeedWord1, kSeedWord2};
  for (int t = 0; t < 2; ++t) {
    const u32 s = seeds[t];
    // The key's four words alternate with one seed; eight mix8 passes per seed give 16 subkeys,
    // sk[0..7] from the first seed and sk[8..15] from the second.
    std::array<u32, 8> st = {k[0], s, k[1], s, k[2], s, k[3], s};
    for (int n = 0; n < 8; ++n) mix8(st);
    for (int n = 0; n < 8; ++n) sk[8 * t + n] = st[n];
  }
  u32 l0 = loadLE(block), l1 = loadLE(block + 4), r0 = loadLE(block + 8), r1 = loadLE(block + 12);
  // Eight Feistel-style rounds on two 64-bit halves: each round mixes the left half with two
  // subkeys, XORs the result into the right half, and swaps the halves.
  for (int r = 0; r < 8; ++r) {
    u32 a = sk[2 * r + 1], b = l1, c = sk[2 * r], d = l0;
    mix4(a, b, c, d);
    u32 a2 = c, b2 = d, c2 = a, d2 = b;
    mix4(a2, b2, c2, d2);
    const u32 t0 = c2 ^ d2 ^ r0;
    const u32 t1 = a2 ^ b2 ^ r1;
    r0 = l0; r1 = l1;
    l0 = t0; l1 = t1;
  }
  std::array<std::uint8_t, 16> out{};
  // The right half goes out first, so the swap of the last round is not carried into the output.
  storeLE(out.data(), r0);
  storeLE(out.data() + 4, r1);
  storeLE(out.data() + 8, l0);
  storeLE(out.data() + 12, l1);
  return out;
}

// The block transform reduces to two XOR words (the round function is taken of the
// entry halves, so it cancels out); P is the key-scheduled array.
struct BlockKey {
  u32 even = 0;  // P[0] ^ P[2] ^ ... ^ P[16], applied to X0
  u32 odd = 0;   // P[1] ^ P[3] ^ ... ^ P[17], applied to X1
};

BlockKey xorWords(const u32 p[18]) {
  BlockKey k;
  // Nine words each: indices 0, 2, ..., 16 and 1, 3, ..., 17.
  for (int m = 0; m < 18; m += 2) k.even ^= p[m];
  for (int m = 1; m < 18; m += 2) k.odd ^= p[m];
  return k;
}

BlockKey scheduleKey(const QByteArray& key) {
  const auto* kb = reinterpret_cast<const std::uint8_t*>(key.constData());
  u32 p[18];
  for (int m = 0; m < 18; ++m) {
    // Key bytes are read big-endian and cycle modulo 16, so only bytes 0 to 15 are used and word 4
    // reuses bytes 0 to 3.
    const u32 w = (u32(kb[(4 * m) % 16]) << 24) | (u32(kb[(4 * m + 1) % 16]) << 16) |
                  (u32(kb[(4 * m + 2) % 16]) << 8) | u32(kb[(4 * m + 3) % 16]);
    p[m] = piWordBigEndian(m) ^ w;
  }
  u32 x0 = 0, x1 = 0;
  // Runs for m = 0, 2, ..., 16: each pass XORs the current array's XOR words into the running pair
  // and writes the pair into the next two P slots, so later passes see the words already replaced.
  for (int m = 0; m <= 16; m += 2) {
    const BlockKey k = xorWords(p);
    x0 ^= k.even;
    x1 ^= k.odd;
    p[m] = x0;
    p[m + 1] = x1;
  }
  // The S-box part of the schedule changes no P word, so it has no effect here.
  return xorWords(p);
}

void transformBlock(std::uint8_t* block, const BlockKey& k) {
  // Enciphering and deciphering apply the same XOR words.
  storeLE(block, loadLE(block) ^ k.even);
  storeLE(block + 4, loadLE(block + 4) ^ k.odd);
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int alphabetIndex(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

namespace cipher {

QByteArray deriveKey(const QByteArray& passPhrase) {
  std::uint8_t d[256];
  for (int n = 0; n < 256; ++n) d[n] = kPiBytes[n];
  std::uint8_t a[16];
  for (auto& byte : a) byte = kFillByte;
  int i = 0, j = 0;
  // Each byte goes into the buffer at i, wrapping after 256, and into the accumulator at j, which
  // only reaches a[0..7]; every eighth byte the four words are stirred four times and stored back
  // in reverse order, which spreads into a[8..15].
  auto feed = [&](std::uint8_t x) {
    d[i] ^= x;
    i = (i + 1) % 256;
    a[j] ^= x;
    if (++j == 8) {
      u32 w0 = loadLE(a), w1 = loadLE(a + 4), w2 = loadLE(a + 8), w3 = loadLE(a + 12);
      for (int n = 0; n < 4; ++n) mix4(w0, w1, w2, w3);
      storeLE(a, w3);
      storeLE(a + 4, w2);
      storeLE(a + 8, w1);
      storeLE(a + 12, w0);
      j = 0;
    }
  };
  for (char c : passPhrase) feed(std::uint8_t(c));
  // Padding is one 0x01 followed by zeros up to the next 8-byte boundary, always at least one
  // byte. Example: a 10-byte phrase leaves j = 2, so padding is 6 and 0x01 plus five zeros bring j
  // to 8 for one more stir; an 8-byte phrase leaves j = 0 and pads a full 8 bytes.
  const int padding = 8 - j;
  feed(0x01);
  for (int n = 1; n < padding; ++n) feed(0x00);
  // Only the first 16 bytes of the 256-byte buffer are passed in as the block.
  const auto key = digestEncipher(d, a);
  return QByteArray(reinterpret_cast<const char*>(key.data()), 16);
}

QByteArray streamEncipher(const QByteArray& plain, const QByteArray& key) {
  const BlockKey k = scheduleKey(key);
  const int n = int(plain.size());
  const int fullBlocks = n / 8;
  // The output is always one block longer than the whole blocks. Example: 13 bytes give one whole
  // block plus a last block holding 5 bytes, two zeros and the count 5; an 8-byte password gives
  // 16 bytes, the last block zeros with count 0.
  QByteArray out(8 * (fullBlocks + 1), '\0');
  auto* o = reinterpret_cast<std::uint8_t*>(out.data());
  for (int b = 0; b < fullBlocks; ++b) {
    std::memcpy(o + 8 * b, plain.constData() + 8 * b, 8);
    transformBlock(o + 8 * b, k);
  }
  std::uint8_t* last = o + 8 * fullBlocks;
  const int rest = n % 8;
  std::memcpy(last, plain.constData() + 8 * fullBlocks, size_t(rest));
  last[7] = std::uint8_t(rest);
  transformBlock(last, k);
  return out;
}

std::optional<QByteArray> streamDecipher(const QByteArray& cipherText, const QByteArray& key) {
  const int m = int(cipherText.size());
  if (m < 8) return std::nullopt;  // "Invalid file format"
  const BlockKey k = scheduleKey(key);
  // Bytes past the last whole 8-byte block are not read.
  const int q = m / 8;
  QByteArray out;
  out.reserve(8 * q);
  std::uint8_t block[8];
  for (int b = 0; b < q; ++b) {
    std::memcpy(block, cipherText.constData() + 8 * b, 8);
    transformBlock(block, k);
    if (b < q - 1) {
      out.append(reinterpret_cast<const char*>(block), 8);
    } else {
      // The count stored by streamEncipher in byte 7 of the final block says how many of its bytes
      // are password.
      const int count = block[7];
      // A count above 7 never comes from our own encipher: wrong pass phrase or damage.
      if (count > 7) return std::nullopt;
      out.append(reinterpret_cast<const char*>(block), count);
    }
  }
  return out;
}

QByteArray base64Encode(const QByteArray& bytes) {
  QByteArray out;
  // Four characters per started 3-byte group: 5 bytes give 8 characters, the last one '='.
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  const int n = int(bytes.size());
  for (int i = 0; i < n; i += 3) {
    // Bytes past the end count as zero; the matching output characters are replaced by '=' below.
    const u32 v = (u32(p[i]) << 16) | (i + 1 < n ? u32(p[i + 1]) << 8 : 0) | (i + 2 < n ? u32(p[i + 2]) : 0);
    out.append(kAlphabet[(v >> 18) & 63]);
    out.append(kAlphabet[(v >> 12) & 63]);
    out.append(i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=');
    out.append(i + 2 < n ? kAlphabet[v & 63] : '=');
  }
  return out;
}

std::optional<QByteArray> base64Decode(const QByteArray& text) {
  // Empty text passes and yields empty bytes, which streamDecipher then refuses as shorter than 8.
  if (text.size() % 4 != 0) return std::nullopt;  // "Invalid Base64 Character"
  QByteArray out;
  out.reserve(text.size() / 4 * 3);
  for (qsizetype g = 0; g < text.size(); g += 4) {
    const char* c = text.constData() + g;
    const int v0 = alphabetIndex(c[0]);
    const int v1 = alphabetIndex(c[1]);
    if (v0 < 0 || v1 < 0) return std::nullopt;
    // '=' in the third place requires '=' in the fourth and yields one byte; '=' only in the
    // fourth yields two.
    if (c[2] == '=') {
      if (c[3] != '=') return std::nullopt;
      out.append(char((v0 << 2) | (v1 >> 4)));
      continue;
    }
    const int v2 = alphabetIndex(c[2]);
    if (v2 < 0) return std::nullopt;
    if (c[3] == '=') {
      out.append(char((v0 << 2) | (v1 >> 4)));
      out.append(char(((v1 & 15) << 4) | (v2 >> 2)));
      continue;
    }
    const int v3 = alphabetIndex(c[3]);
    if (v3 < 0) return std::nullopt;
    out.append(char((v0 << 2) | (v1 >> 4)));
    out.append(char(((v1 & 15) << 4) | (v2 >> 2)));
    out.append(char(((v2 & 3) << 6) | v3));
  }
  return out;
}

}  // namespace cipher

// The key is derived again on each call; nothing is cached between calls.
QByteArray EncryptPassword(const QByteArray& password, const QByteArray& passPhrase) {
  const QByteArray key = cipher::deriveKey(passPhrase);
  return cipher::base64Encode(cipher::streamEncipher(password, key));
}

QByteArray DecryptPassword(const QByteArray& storedForm, const QByteArray& passPhrase) {
  const auto bytes = cipher::base64Decode(storedForm);
  // An empty result comes both from a failure and from a stored empty password, which enciphers to
  // one full block.
  if (!bytes) return {};
  const auto plain = cipher::streamDecipher(*bytes, cipher::deriveKey(passPhrase));
  return plain ? *plain : QByteArray();
}

}  // namespace brivelo
