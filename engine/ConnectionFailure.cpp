/*
 * Turns a ConnectionFailure into the short translated text shown to the user. Server and system
 * words pass through OneLine, and a certificate is described by its issuer, via CertificateName,
 * and its SHA-256 fingerprint.
 */
#include "ConnectionFailure.h"

#include "TlsPolicy.h"
#include "Translation.h"

namespace brivelo {

namespace {

// Translates the key and substitutes the values; callers pass keys marked with gettext_noop so
// they are extracted for translation.
QString fill(const char* key, const QStringList& values) { return FormatText(_(key), values); }

}  // namespace

// Control characters become spaces before simplified() collapses runs of whitespace: "a\r\n  b"
// gives "a b". Text over 200 characters is cut to 200 plus "...".
QString OneLine(QString text) {
  for (QChar& c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char(' ');
  text = text.simplified();
  return text.size() > 200 ? text.left(200) + QStringLiteral("...") : text;
}

QString CertificateName(const QSslCertificate& certificate, bool issuer) {
  QStringList parts;
  const auto attributes = issuer ? certificate.issuerInfoAttributes() : certificate.subjectInfoAttributes();
  // An attribute with several values gives one "attr=value" part for each.
  for (const QByteArray& a : attributes) {
    const QStringList values = issuer ? certificate.issuerInfo(a) : certificate.subjectInfo(a);
    for (const QString& v : values) parts << QString::fromLatin1(a) + QLatin1Char('=') + v;
  }
  return OneLine(parts.join(QStringLiteral(", ")));
}

QString FailureDetail(const ConnectionFailure& f) {
  using Kind = ConnectionFailure::Kind;
  switch (f.kind) {
    case Kind::None: return QString();
    case Kind::HostNotFound: return _("host not found");
    case Kind::Refused: return _("connection refused");
    case Kind::ConnectTimeout: return _("no connection within the timeout");
    case Kind::NoGreeting: return _("no greeting within the timeout (is this a TLS port?)");
    case Kind::Closed: return _("the server closed the connection");
    case Kind::TlsHandshake: return fill(gettext_noop("TLS handshake failed: %s"), {OneLine(f.text)});
    case Kind::Untrusted: {
      bool wrongName = false;
      // Any HostNameMismatch among the errors selects the wrong-name text instead of the untrusted
      // one.
      for (const QSslError& e : f.errors) wrongName = wrongName || e.error() == QSslError::HostNameMismatch;
      const QStringList values = {CertificateName(f.certificate, true), CertificateSha256(f.certificate)};
      return wrongName ? fill(gettext_noop("certificate not valid for this server name (issuer %s, SHA-256 %s)"), values)
                       : fill(gettext_noop("certificate not trusted (issuer %s, SHA-256 %s)"), values);
    }
    case Kind::StartTlsNotOffered: return _("server does not offer STARTTLS");
    case Kind::LoginRefused: return fill(gettext_noop("login refused: %s"), {OneLine(f.text)});
    case Kind::LoginDisabled: return _("the server accepts no login without TLS: choose STARTTLS or SSL/TLS");
    case Kind::NoLoginMethod: return _("the server offers no login method this program supports");
    case Kind::Other: return OneLine(f.text);
  }
  return QString();
}

}  // namespace brivelo
