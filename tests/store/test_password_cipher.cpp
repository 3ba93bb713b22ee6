#include "PasswordCipher.h"

#include <gtest/gtest.h>

#include <random>

using namespace brivelo;

namespace {
const QByteArray kPhrase = "Tz4pQw8Nb";
}

TEST(PasswordCipher, StoredFormLengthFollowsBlockCount) {
  const struct { int bytes; int chars; } rows[] = {{0, 12}, {1, 12}, {7, 12}, {8, 24}, {15, 24}, {16, 32}, {23, 32}, {24, 44}, {31, 44}};
  for (const auto& r : rows) {
    const QByteArray stored = EncryptPassword(QByteArray(r.bytes, 'x'), kPhrase);
    EXPECT_EQ(stored.size(), r.chars) << r.bytes;
    EXPECT_EQ(QByteArray::fromBase64(stored).size(), 8 * (r.bytes / 8 + 1)) << r.bytes;
  }
  EXPECT_TRUE(EncryptPassword("", kPhrase).endsWith("=") && !EncryptPassword("", kPhrase).endsWith("=="));
}

TEST(PasswordCipher, RoundTripsEveryByteStringLength) {
  std::mt19937 rng(7);
  for (int length = 0; length <= 70; ++length) {
    QByteArray password(length, '\0');
    for (char& c : password) c = char(rng() & 0xFF);
    EXPECT_EQ(DecryptPassword(EncryptPassword(password, kPhrase), kPhrase), password) << length;
  }
}

// The stored form of these passwords is frozen: profiles saved by any earlier build
// must stay readable. Never update these values to make the test pass. They were
// computed by cipher_reference.py, which runs every round with the S-boxes.
TEST(PasswordCipher, KnownAnswers) {
  const struct { QByteArray password; QByteArray phrase; QByteArray stored; } rows[] = {
      {"", "Tz4pQw8Nb", "wWFTGQdMfP8="},
      {"secret", "Tz4pQw8Nb", "sgQwa2I4fPk="},
      {"12345678", "Tz4pQw8Nb", "8FNgLTJ6S8fBYVMZB0x8/w=="},
      {"p\xE4sswort mit L\xE4nge 23", "Tz4pQw8Nb", "sYUganAjDovhDDptJwCYkaYEcys0THz6"},
      {"secret", "another phrase!", "yE02swa3cok="},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(EncryptPassword(r.password, r.phrase), r.stored) << r.password.toStdString();
    EXPECT_EQ(DecryptPassword(r.stored, r.phrase), r.password);
  }
}

TEST(PasswordCipher, EqualBlocksGiveEqualCipherBlocks) {
  const QByteArray cipher = QByteArray::fromBase64(EncryptPassword("abcdefghabcdefgh", kPhrase));
  ASSERT_EQ(cipher.size(), 24);
  EXPECT_EQ(cipher.mid(0, 8), cipher.mid(8, 8));
  EXPECT_EQ(EncryptPassword("abc", kPhrase), EncryptPassword("abc", kPhrase));
  EXPECT_NE(EncryptPassword("abc", kPhrase), EncryptPassword("abc", "other"));
}

TEST(PasswordCipher, UndecipherableFormsGiveEmptyPassword) {
  const QByteArray good = EncryptPassword("secret", kPhrase);
  // Last block with a count byte above 7: flip the top bit of byte 7 of the cipher text.
  QByteArray badCount = QByteArray::fromBase64(good);
  badCount[7] = char(badCount[7] ^ 0x80);
  const QByteArray rows[] = {
      "",                       // no bytes at all
      "QUJD",                   // 3 bytes: shorter than one block
      good.left(11),            // last group incomplete
      good.left(8) + "!!!!",    // character outside the alphabet
      QByteArray(good).replace(0, 1, "*"),
      badCount.toBase64(),
  };
  for (const QByteArray& stored : rows) EXPECT_EQ(DecryptPassword(stored, kPhrase), QByteArray()) << stored.toStdString();
}

TEST(PasswordCipher, Base64DecodesPaddingLikeTheStandard) {
  for (const QByteArray& bytes : {QByteArray("a"), QByteArray("ab"), QByteArray("abc"), QByteArray("\xFF\x00\x10", 3)}) {
    const QByteArray text = cipher::base64Encode(bytes);
    EXPECT_EQ(text, bytes.toBase64());
    ASSERT_TRUE(cipher::base64Decode(text));
    EXPECT_EQ(*cipher::base64Decode(text), bytes);
  }
  EXPECT_FALSE(cipher::base64Decode("ab=c"));
  EXPECT_FALSE(cipher::base64Decode("abc"));
}
