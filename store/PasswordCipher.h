// Stored form of profile passwords: a fixed 16-byte key derived from a pass phrase,
// an 8-byte block transform and Base64. It keeps passwords from casual view in the
// database file; it is not protection against someone who holds the file.
#pragma once

#include <QByteArray>
#include <optional>

namespace brivelo {

// Stored form of `password` under `passPhrase`; empty on any internal failure.
QByteArray EncryptPassword(const QByteArray& password, const QByteArray& passPhrase);
// Password from its stored form; empty when the form cannot be deciphered.
QByteArray DecryptPassword(const QByteArray& storedForm, const QByteArray& passPhrase);

namespace cipher {
// The pieces, exposed for the tests that pin them down.
QByteArray deriveKey(const QByteArray& passPhrase);
QByteArray streamEncipher(const QByteArray& plain, const QByteArray& key);
std::optional<QByteArray> streamDecipher(const QByteArray& cipherText, const QByteArray& key);
QByteArray base64Encode(const QByteArray& bytes);
std::optional<QByteArray> base64Decode(const QByteArray& text);
}  // namespace cipher

}  // namespace brivelo
