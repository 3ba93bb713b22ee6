// Why a connection to a mail server failed, as the sockets and clients see it, and the
// short text that tells the user what to fix. All such texts are made here.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

namespace brivelo {

struct ConnectionFailure {
  enum class Kind {
    None,
    HostNotFound,
    Refused,             // nothing listens on the port
    ConnectTimeout,      // no connection within the connect limit
    NoGreeting,          // connected, but the server said nothing
    Closed,              // the server closed the connection
    TlsHandshake,        // the handshake failed or did not finish in time
    Untrusted,           // the certificate did not verify and is not the pinned one
    StartTlsNotOffered,  // TLS was asked for, the server does not offer STARTTLS/STLS
    LoginRefused,        // the server refused the user name or password
    LoginDisabled,       // the server takes no login on a connection without TLS
    NoLoginMethod,       // the server offers no login method this program speaks
    Other,
  };
  Kind kind = Kind::None;
  QString text;                  // the server's own words, or the system's error text
  QSslCertificate certificate;   // Untrusted: what the server presented
  QList<QSslError> errors;       // Untrusted: what did not verify
  QString host;                  // Untrusted: the name it was checked against

  bool failed() const { return kind != Kind::None; }
};

// The short detail in the current language; empty for no failure.
QString FailureDetail(const ConnectionFailure& failure);

// One line naming a certificate's subject or issuer ("CN=…, O=…").
QString CertificateName(const QSslCertificate& certificate, bool issuer);

// A server's words as they may be shown: on one line, without control characters, short.
QString OneLine(QString text);

}  // namespace brivelo
