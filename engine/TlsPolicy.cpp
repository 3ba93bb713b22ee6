/*
 * Turns a profile's stored TLS choice into Qt settings: the pin is normalised once at
 * construction, configuration() gives TLS 1.2 or later with peer verification, and
 * acceptsDespiteErrors() lets a failed verification pass only for the pinned digest.
 */
#include "TlsPolicy.h"

#include <QCryptographicHash>

namespace brivelo {

Security SecurityFromStored(qint32 value) {
  switch (value) {
    case 0: return Security::Plain;
    case 1: return Security::StartTls;
    // Any other value, such as 7 or -1, reads as Tls.
    default: return Security::Tls;
  }
}

QString NormalisedSha256(const QString& text) {
  QString hex;
  for (QChar c : text) {
    if (c == QLatin1Char(':') || c.isSpace()) continue;
    const QChar lower = c.toLower();
    // A character outside hex, such as 'g', makes the whole text empty at once.
    if (!((lower >= QLatin1Char('0') && lower <= QLatin1Char('9')) || (lower >= QLatin1Char('a') && lower <= QLatin1Char('f'))))
      return QString();
    hex += lower;
  }
  // "AB:cd" gives "abcd", whose 4 digits are not 64, so the result is empty.
  return hex.size() == 64 ? hex : QString();
}

QString CertificateSha256(const QSslCertificate& certificate) {
  if (certificate.isNull()) return QString();
  return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

// An invalid stored pin becomes empty here, so nothing is ever accepted by pin.
TlsPolicy::TlsPolicy(const TlsSettings& settings) : settings_(settings), pin_(NormalisedSha256(settings.pinSha256)) {}

QSslConfiguration TlsPolicy::configuration() const {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setProtocol(QSsl::TlsV1_2OrLater);
  config.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!settings_.extraAuthorities.isEmpty()) {
    QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    // Extra authorities add to the system's rather than replace them.
    authorities += settings_.extraAuthorities;
    config.setCaCertificates(authorities);
  }
  return config;
}

bool TlsPolicy::acceptsDespiteErrors(const QSslCertificate& peer) const {
  // A null certificate also yields an empty digest, so the empty-pin test keeps it from matching.
  return !pin_.isEmpty() && CertificateSha256(peer) == pin_;
}

}  // namespace brivelo
