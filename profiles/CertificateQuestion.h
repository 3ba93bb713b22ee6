// The question put when a server's certificate did not verify: the user sees what the
// certificate says of itself and its SHA-256, and decides whether to trust exactly it.
#pragma once

#include <QSslCertificate>
#include <QString>

class QWidget;

namespace brivelo {

// True when the user answers Yes.
bool AskToTrustCertificate(QWidget* owner, const QString& server, const QSslCertificate& certificate);

}  // namespace brivelo
