/*
 * Reads the profiles through the data module's read-only query, leaves out those marked deleted
 * and orders the rest by id. It then presents them in three forms: a JSON object, a tab-separated
 * list line and a labelled multi-line description. FindProfile builds on ReadProfiles and accepts
 * only a unique name. SecurityName and SecurityFromName convert between the stored values 0, 1, 2
 * and the names none, starttls, tls.
 */
#include "ProfileRecords.h"

#include "FbCore.h"
#include "ProfileRow.h"
#include "Translation.h"
#include "U_dm.h"

#include <QJsonArray>

#include <algorithm>

namespace brivelo {

std::optional<QList<Profile>> ReadProfiles(Tfrm_dm& dm, CommandResult* result) {
  if (!dm.LoadProfiles()) {
    result->fail(_("The profiles could not be read from the database."));
    return std::nullopt;
  }
  QList<Profile> profiles;
  // LoadProfiles must succeed before this query is read; the query is closed on the error path and
  // after a successful read alike.
  fb::FbReadOnlyQuery& q = dm.ZReadOnlyQuery_main;
  try {
    for (q.first(); !q.eof(); q.next()) {
      Profile p = ProfileFromRow(q);
      // Only an accountDeleted value of exactly 1 is skipped; any other value is listed.
      if (p.accountDeleted == 1) continue;
      profiles << p;
    }
  } catch (const fb::DbError& e) {
    dm.CloseProfileQuery();
    result->fail(_("The profiles could not be read from the database.") + QLatin1Char(' ') + e.text());
    return std::nullopt;
  }
  dm.CloseProfileQuery();
  // Sorting after the read makes the order by accountId independent of the order the query returns
  // rows in.
  std::sort(profiles.begin(), profiles.end(), [](const Profile& a, const Profile& b) { return a.accountId < b.accountId; });
  return profiles;
}

std::optional<Profile> FindProfile(Tfrm_dm& dm, const QString& name, CommandResult* result) {
  // A read failure already holds its message in *result, so it is passed on unchanged.
  const auto profiles = ReadProfiles(dm, result);
  if (!profiles) return std::nullopt;
  QList<Profile> found;
  for (const Profile& p : *profiles)
    if (p.accountName == name) found << p;
  if (found.size() == 1) return found.first();
  if (found.isEmpty()) result->fail(FormatText(_("There is no profile named \"%s\"."), {name}));
  else result->fail(FormatText(_("Several profiles are named \"%s\"; give them different names in the window."), {name}));
  return std::nullopt;
}

QString SecurityName(qint32 stored) {
  switch (stored) {
    case 0: return QStringLiteral("none");
    case 1: return QStringLiteral("starttls");
    default: return QStringLiteral("tls");  // an unknown value never reads as plain
  }
}

// Inverse of SecurityName for the three exact lowercase names; any other text gives nullopt.
std::optional<qint32> SecurityFromName(const QString& name) {
  if (name == QLatin1String("none")) return 0;
  if (name == QLatin1String("starttls")) return 1;
  if (name == QLatin1String("tls")) return 2;
  return std::nullopt;
}

// Each flag becomes true only when its stored value is exactly 1. Security is written by name, and
// the enciphered passwords are not included.
QJsonObject ProfileJson(const Profile& p) {
  QJsonObject pop3{{QStringLiteral("host"), p.pop3Host},
                   {QStringLiteral("port"), p.pop3Port},
                   {QStringLiteral("user"), p.pop3Login},
                   {QStringLiteral("security"), SecurityName(p.pop3Security)},
                   {QStringLiteral("timeout"), p.pop3Timeout},
                   {QStringLiteral("leaveOnServer"), p.pop3LeaveMailOnServer == 1},
                   {QStringLiteral("onlyNew"), p.pop3GetOnlyNew == 1},
                   {QStringLiteral("trustedCertificate"), p.pop3CertSha256}};
  QJsonObject imap4{{QStringLiteral("host"), p.imap4Host},
                    {QStringLiteral("port"), p.imap4Port},
                    {QStringLiteral("user"), p.imap4Login},
                    {QStringLiteral("security"), SecurityName(p.imap4Security)},
                    {QStringLiteral("folder"), p.imap4DestFolder},
                    {QStringLiteral("trustedCertificate"), p.imap4CertSha256}};
  return QJsonObject{{QStringLiteral("name"), p.accountName},
                     {QStringLiteral("enabled"), p.accountActive == 1},
                     {QStringLiteral("interval"), p.accountCheckInterval},
                     {QStringLiteral("pop3"), pop3},
                     {QStringLiteral("imap4"), imap4}};
}

namespace {

QString endpoint(const QString& user, const QString& host, qint32 port) {
  // A host containing a colon is taken as IPv6 and bracketed, so the port colon stays unambiguous.
  // For example, user "u", host "::1" and port 995 give "u@[::1]:995".
  const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
  return user + QLatin1Char('@') + shownHost + QLatin1Char(':') + QString::number(port);
}

// Only a stored 1 reads as yes; 0 or any other value reads as no.
QString yesNo(qint32 flag) { return flag == 1 ? _("yes") : _("no"); }

}  // namespace

QString ProfileListLine(const Profile& p) {
  // Tab-separated: name, state, interval, source, destination, folder.
  return QStringList{p.accountName,
                     p.accountActive == 1 ? _("enabled") : _("disabled"),
                     FormatText(_("every %s min"), {QString::number(p.accountCheckInterval)}),
                     QStringLiteral("pop3 ") + endpoint(p.pop3Login, p.pop3Host, p.pop3Port),
                     QStringLiteral("imap4 ") + endpoint(p.imap4Login, p.imap4Host, p.imap4Port),
                     p.imap4DestFolder}
      .join(QLatin1Char('\t'));
}

QString ProfileDescription(const Profile& p) {
  // An empty certificate fingerprint is shown as this placeholder rather than as a blank value.
  const QString none = _("(none)");
  const QList<QPair<QString, QString>> rows = {
      {_("Name"), p.accountName},
      {_("Enabled"), yesNo(p.accountActive)},
      {_("Check interval (minutes)"), QString::number(p.accountCheckInterval)},
      {_("POP3 server"), p.pop3Host + QLatin1Char(':') + QString::number(p.pop3Port)},
      {_("POP3 security"), SecurityName(p.pop3Security)},
      {_("POP3 user"), p.pop3Login},
      {_("POP3 timeout (seconds)"), QString::number(p.pop3Timeout)},
      {_("Leave mail on server"), yesNo(p.pop3LeaveMailOnServer)},
      {_("Only new messages"), yesNo(p.pop3GetOnlyNew)},
      {_("POP3 trusted certificate"), p.pop3CertSha256.isEmpty() ? none : p.pop3CertSha256},
      {_("IMAP4 server"), p.imap4Host + QLatin1Char(':') + QString::number(p.imap4Port)},
      {_("IMAP4 security"), SecurityName(p.imap4Security)},
      {_("IMAP4 user"), p.imap4Login},
      {_("IMAP4 folder"), p.imap4DestFolder},
      {_("IMAP4 trusted certificate"), p.imap4CertSha256.isEmpty() ? none : p.imap4CertSha256},
  };
  QString text;
  // Each row becomes one "Label: value" line, and the last line also ends with a newline.
  for (const auto& [label, value] : rows) text += label + QStringLiteral(": ") + value + QLatin1Char('\n');
  return text;
}

}  // namespace brivelo
