// How a mail connection is secured, and the one rule for which server certificates are
// accepted: a chain to an authority the system trusts and the profile's host name, as a
// browser checks them; or else exactly the certificate the user chose to trust (pinned
// by the SHA-256 of its DER form). TLS 1.2 at least.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

namespace brivelo {

// As stored in a profile: 0 plain, 1 STARTTLS (STLS for POP3), 2 TLS from the first byte.
enum class Security : qint32 { Plain = 0, StartTls = 1, Tls = 2 };

// A stored value as a security choice; an unknown value never reads as plain.
Security SecurityFromStored(qint32 value);

struct TlsSettings {
  Security security = Security::Plain;
  QString pinSha256;  // as stored: hex digits, any case, colons allowed; empty for none
  // Authorities trusted besides the system's; nothing in the program sets them (tests do).
  QList<QSslCertificate> extraAuthorities;
};

// 64 lower-case hex digits, or empty when `text` is no SHA-256 (colons and blanks ignored).
QString NormalisedSha256(const QString& text);
// The SHA-256 of the certificate's DER form as 64 lower-case hex digits.
QString CertificateSha256(const QSslCertificate& certificate);

class TlsPolicy {
 public:
  explicit TlsPolicy(const TlsSettings& settings);

  // TLS 1.2 or later, the peer verified against the system's authorities.
  QSslConfiguration configuration() const;
  // Called with the verification errors of a handshake: true only for the pinned
  // certificate, which is then trusted whatever did not verify.
  bool acceptsDespiteErrors(const QSslCertificate& peer) const;

 private:
  TlsSettings settings_;
  QString pin_;
};

}  // namespace brivelo
