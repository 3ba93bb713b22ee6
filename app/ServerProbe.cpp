/*
 * Runs the POP3 check and then the IMAP4 check, appending one plain-words line to the report for
 * each step reached. A POP3 failure does not stop the IMAP4 check. The report's ok is true only
 * when POP3 logged in and the IMAP4 folder was selected. A certificate that failed verification is
 * kept in the report for the caller to show or trust.
 */
#include "ServerProbe.h"

#include "ConnectionFailure.h"
#include "Imap4Client.h"
#include "Pop3Client.h"
#include "Translation.h"

#include <QDeadlineTimer>

namespace brivelo {

namespace {

QString serverName(const ProbeServer& s) {
  // A host containing a colon is bracketed here too, so "::1" with port 993 reads "[::1]:993".
  const QString host = s.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + s.host + QLatin1Char(']') : s.host;
  return host + QLatin1Char(':') + QString::number(s.port);
}

QString failed(const QString& detail) { return FormatText(_("failed: %s"), {detail}); }

// The connect step's line, and for a certificate that did not verify the lines that show it.
void reportConnect(const QString& label, const ConnectionFailure& failure, bool connected, QSslCertificate* untrusted,
                   QStringList* lines) {
  // When the failure has no detail of its own, the connect line says "no connection".
  const QString detail = FailureDetail(failure);
  *lines << label + QStringLiteral(": ") + (connected ? _("connected") : failed(detail.isEmpty() ? _("no connection") : detail));
  // Only an Untrusted failure keeps its certificate; the subject, issuer and SHA-256 lines follow,
  // indented by two spaces.
  if (!connected && failure.kind == ConnectionFailure::Kind::Untrusted) {
    *untrusted = failure.certificate;
    for (const QString& line : CertificateLines(failure.certificate)) *lines << QStringLiteral("  ") + line;
  }
}

// A refused login shows the server answered, so for reporting the connection counts as made.
bool connectedPast(const ConnectionFailure& failure) {
  return !failure.failed() || failure.kind == ConnectionFailure::Kind::LoginRefused;
}

}  // namespace

QStringList CertificateLines(const QSslCertificate& certificate) {
  return {FormatText(_("Subject: %s"), {CertificateName(certificate, false)}),
          FormatText(_("Issuer: %s"), {CertificateName(certificate, true)}),
          FormatText(_("SHA-256: %s"), {CertificateSha256(certificate)})};
}

ProbeReport ProbeServers(const ProbeRequest& r) {
  ProbeReport report;
  bool ok = true;
  {
    const QString server = FormatText(_("POP3 server %s"), {serverName(r.pop3)});
    const QString login = FormatText(_("POP3 login as %s"), {r.pop3.login});
    Pop3Client pop3;
    pop3.setReplyTimeout(r.replyTimeoutMs);
    // A port outside 1..65535 short-circuits without any connection attempt, so it is reported as
    // a connect failure.
    const bool loggedIn = r.pop3.port > 0 && r.pop3.port <= 65535 &&
                          pop3.connectAndLogin(r.pop3.host, quint16(r.pop3.port), r.pop3.login.toUtf8(), r.pop3.password,
                                               r.connectTimeoutMs, r.pop3.tls);
    const ConnectionFailure failure = pop3.failure();
    report.pop3Connected = loggedIn || connectedPast(failure);
    reportConnect(server, failure, report.pop3Connected, &report.pop3Untrusted, &report.lines);
    // The login line appears only when the connection was made. Without a failure detail, it falls
    // back to the client's last error collapsed to one line.
    if (report.pop3Connected)
      report.lines << login + QStringLiteral(": ") +
                          (loggedIn ? _("logged in") : failed(FailureDetail(failure).isEmpty() ? OneLine(pop3.lastError())
                                                                                                : FailureDetail(failure)));
    // ok starts from the POP3 login alone; the IMAP4 result is combined with it further down.
    ok = loggedIn;
    // QUIT is sent only after a successful login, but the socket is always closed.
    if (loggedIn) pop3.quit();
    pop3.close();
  }
  {
    const QString server = FormatText(_("IMAP4 server %s"), {serverName(r.imap4)});
    const QString login = FormatText(_("IMAP4 login as %s"), {r.imap4.login});
    const QString folder = FormatText(_("IMAP4 folder \"%s\""), {r.folder});
    Imap4Client imap4;
    imap4.setReplyTimeout(r.replyTimeoutMs);
    // The IMAP4 session has an overall deadline of the connect timeout plus three reply timeouts:
    // with the defaults, 60000 + 3 × 30000 = 150000 ms.
    imap4.setDeadline(QDeadlineTimer(qint64(r.connectTimeoutMs) + 3 * qint64(r.replyTimeoutMs)));
    const bool connected = r.imap4.port > 0 && r.imap4.port <= 65535 &&
                           imap4.connectToHost(r.imap4.host, quint16(r.imap4.port), r.connectTimeoutMs, r.imap4.tls);
    report.imap4Connected = connected;
    reportConnect(server, imap4.failure(), connected, &report.imap4Untrusted, &report.lines);
    bool loggedIn = false;
    if (connected) {
      // LOGIN is sent only in the NotAuthenticated state; the step counts as logged in whenever
      // the client ends in Authenticated.
      if (imap4.state() == Imap4Client::State::NotAuthenticated)
        imap4.login(r.imap4.login.toUtf8(), r.imap4.password);
      loggedIn = imap4.state() == Imap4Client::State::Authenticated;
      const QString detail = FailureDetail(imap4.failure());
      report.lines << login + QStringLiteral(": ") +
                          (loggedIn ? _("logged in") : failed(detail.isEmpty() ? OneLine(imap4.lastError()) : detail));
    }
    bool selected = false;
    if (loggedIn) {
      // Selecting the folder is the last step and runs only after a successful login.
      selected = imap4.select(r.folder);
      report.lines << folder + QStringLiteral(": ") + (selected ? _("selected") : failed(OneLine(imap4.lastError())));
    }
    ok = ok && selected;
    // LOGOUT is sent only while still connected; close runs in every case.
    if (imap4.isConnected()) imap4.logout();
    imap4.close();
  }
  report.ok = ok;
  return report;
}

}  // namespace brivelo
