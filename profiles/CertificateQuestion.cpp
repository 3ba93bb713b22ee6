/*
 * Builds the untrusted-certificate question from the server name, the certificate's subject,
 * issuer, validity days (local time) and SHA-256, and puts it to the user as a Yes/No box.
 */
#include "CertificateQuestion.h"

#include "ConnectionFailure.h"
#include "MessageBoxes.h"
#include "TlsPolicy.h"
#include "Translation.h"

#include <QDateTime>

namespace brivelo {

bool AskToTrustCertificate(QWidget* owner, const QString& server, const QSslCertificate& certificate) {
  const QString day = QStringLiteral("yyyy-MM-dd");
  // The values fill the text's %s slots in order: server, subject (false), issuer (true), first
  // day, last day, fingerprint.
  const QStringList values = {server,
                              CertificateName(certificate, false),
                              CertificateName(certificate, true),
                              certificate.effectiveDate().toLocalTime().toString(day),
                              certificate.expiryDate().toLocalTime().toString(day),
                              CertificateSha256(certificate)};
  const QString text = FormatText(_("The certificate of %s is not trusted.\nSubject: %s\nIssuer: %s\nValid from %s to %s\n"
                                     "SHA-256: %s\n\nTrust this certificate for this profile?"),
                                   values);
  return ui::AskYesNo(owner, text, _("Confirmation"));
}

}  // namespace brivelo
