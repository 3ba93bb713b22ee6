/*
 * Builds a throw-away certificate authority and server certificates by running the openssl command
 * line into a private TempFolder. The constructor makes the self-signed authority. Each issue()
 * call then writes an extension file, makes a key and a signing request, and signs the request
 * with the authority's key, reading the result back as a QSslCertificate. An openssl failure
 * records error_, and once error_ is set, issue() makes nothing and returns an Issued with an
 * empty certificate and digest.
 */
#include "TestCertificates.h"

#include "TlsPolicy.h"

#include <QFile>
#include <QProcess>

namespace brivelo::test {

namespace {

// Elliptic-curve keys: made in milliseconds, unlike RSA.
const QStringList kNewKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

}  // namespace

// stdout and stderr are merged so the error text carries openssl's own message; a timeout after 60
// s, a crash or a nonzero exit all count as failure.
bool TestCertificates::openssl(const QStringList& arguments) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("openssl"), arguments);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    error_ = QStringLiteral("openssl %1: %2 %3").arg(arguments.join(QLatin1Char(' ')), p.errorString(),
                                                      QString::fromLocal8Bit(p.readAll()));
    return false;
  }
  return true;
}

TestCertificates::TestCertificates() {
  if (!openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kNewKey +
               QStringList{QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=Brivelo Test CA/O=Throw-away"), QStringLiteral("-keyout"),
                           folder_.file(QStringLiteral("ca.key")), QStringLiteral("-out"), folder_.file(QStringLiteral("ca.pem"))}))
    return;
  const auto certs = QSslCertificate::fromPath(folder_.file(QStringLiteral("ca.pem")));
  if (certs.isEmpty())
    error_ = QStringLiteral("the CA certificate cannot be read");
  else
    authority_ = certs.first();
}

TestCertificates::Issued TestCertificates::issue(const QString& name, const QStringList& altNames) {
  // serial_ numbers both the file names and the certificate serial: the first call writes
  // server1.key and server1.pem and signs with serial 1001.
  const QString base = QStringLiteral("server%1").arg(++serial_);
  Issued issued;
  issued.keyFile = folder_.file(base + QStringLiteral(".key"));
  issued.certFile = folder_.file(base + QStringLiteral(".pem"));
  const QString csr = folder_.file(base + QStringLiteral(".csr"));
  const QString ext = base + QStringLiteral(".ext");
  folder_.write(ext, "subjectAltName=" + altNames.join(QLatin1Char(',')).toUtf8() +
                         "\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n");
  if (!ok() ||
      !openssl(QStringList{QStringLiteral("req")} + kNewKey +
               QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=") + name, QStringLiteral("-keyout"), issued.keyFile,
                           QStringLiteral("-out"), csr}) ||
      !openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
                folder_.file(QStringLiteral("ca.pem")), QStringLiteral("-CAkey"), folder_.file(QStringLiteral("ca.key")),
                QStringLiteral("-set_serial"), QString::number(1000 + serial_), QStringLiteral("-days"), QStringLiteral("30"),
                QStringLiteral("-extfile"), folder_.file(ext), QStringLiteral("-out"), issued.certFile}))
    return issued;
  // Dovecot's login processes read nothing themselves; the master reads these as root.
  QFile::setPermissions(issued.keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const auto certs = QSslCertificate::fromPath(issued.certFile);
  // A PEM file that cannot be read leaves certificate null and sha256 empty, without setting
  // error_.
  if (!certs.isEmpty()) {
    issued.certificate = certs.first();
    issued.sha256 = CertificateSha256(issued.certificate);
  }
  return issued;
}

}  // namespace brivelo::test
