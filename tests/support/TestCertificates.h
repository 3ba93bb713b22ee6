// A throw-away certificate authority made with openssl when a test runs, and server
// certificates signed by it. No system trusts it: only a pin, or a test's own list of
// extra authorities, makes its certificates acceptable.
#pragma once

#include "TempFolder.h"

#include <QSslCertificate>
#include <QString>
#include <QStringList>

namespace brivelo::test {

class TestCertificates {
 public:
  struct Issued {
    QString certFile;  // PEM
    QString keyFile;   // PEM, unencrypted
    QSslCertificate certificate;
    QString sha256;    // of the DER form, 64 lower-case hex digits
  };

  TestCertificates();
  bool ok() const { return error_.isEmpty(); }
  QString error() const { return error_; }
  QSslCertificate authority() const { return authority_; }
  // A server certificate with common name `name` and subject alternative names such as
  // "DNS:localhost", "IP:127.0.0.1".
  Issued issue(const QString& name, const QStringList& altNames);

 private:
  bool openssl(const QStringList& arguments);

  TempFolder folder_;
  QSslCertificate authority_;
  QString error_;
  int serial_ = 0;
};

}  // namespace brivelo::test
