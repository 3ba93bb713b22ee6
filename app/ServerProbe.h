// The check `profile test` makes: connect and log in to the POP3 server, connect and log
// in to the IMAP4 server and select the destination folder, one step after the other,
// each reported in plain words. Blocking; run off the main thread in a running copy.
#pragma once

#include "TlsPolicy.h"

#include <QSslCertificate>
#include <QString>
#include <QStringList>

namespace brivelo {

struct ProbeServer {
  QString host;
  int port = 0;
  QString login;
  QByteArray password;  // in clear
  TlsSettings tls;
};

struct ProbeRequest {
  ProbeServer pop3;
  ProbeServer imap4;
  QString folder;
  int connectTimeoutMs = 60000;
  int replyTimeoutMs = 30000;
};

struct ProbeReport {
  QStringList lines;
  bool ok = false;             // every step succeeded
  bool pop3Connected = false;  // the POP3 connection (and its TLS) was established
  bool imap4Connected = false;
  QSslCertificate pop3Untrusted;  // a certificate that did not verify, when one did not
  QSslCertificate imap4Untrusted;
};

ProbeReport ProbeServers(const ProbeRequest& request);

// The lines that show a certificate which did not verify: subject, issuer, SHA-256.
QStringList CertificateLines(const QSslCertificate& certificate);

}  // namespace brivelo
