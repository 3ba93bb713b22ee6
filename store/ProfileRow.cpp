/*
 * Copies one row of the profile query into a Profile, column by column, through the query's byte
 * and integer accessors. Text columns are decoded from UTF-8 with fromDbText and integer columns
 * are cast to qint32. The two password columns are kept as raw bytes because they hold the
 * enciphered stored form.
 */
#include "ProfileRow.h"

#include "FbQuery.h"

namespace brivelo {

Profile ProfileFromRow(const fb::FbReadOnlyQuery& q) {
  // Every text column goes through fromDbText, the counterpart of toDbText used when writing, so
  // names come back as they were stored.
  auto text = [&](const char* column) { return fromDbText(q.asBytes(QLatin1String(column))); };
  auto number = [&](const char* column) { return qint32(q.asInt(QLatin1String(column))); };
  Profile p;
  p.accountId = number("ACCOUNTID");
  p.accountName = text("ACCOUNTNAME");
  p.accountActive = number("ACCOUNTACTIVE");
  p.accountCheckInterval = number("ACCOUNTCHECKINTERVAL");
  p.accountDeleted = number("ACCOUNTDELETED");
  p.accountTmpDisabled = number("ACCOUNTTMPDISABLED");
  p.imap4Host = text("IMAP4HOST");
  p.imap4Port = number("IMAP4PORT");
  p.imap4Login = text("IMAP4LOGIN");
  // Kept as bytes without decoding, so DecryptPassword gets exactly the Base64 text that was
  // stored.
  p.imap4Pwd = q.asBytes(QStringLiteral("IMAP4PWD"));
  p.imap4DestFolder = text("IMAP4DESTFOLDER");
  p.pop3Host = text("POP3HOST");
  p.pop3Port = number("POP3PORT");
  p.pop3Login = text("POP3LOGIN");
  p.pop3Pwd = q.asBytes(QStringLiteral("POP3PWD"));
  p.pop3Timeout = number("POP3TIMEOUT");
  p.pop3LeaveMailOnServer = number("POP3LEAVEMAILONSERVER");
  p.pop3GetOnlyNew = number("POP3GETONLYNEW");
  p.pop3Security = number("POP3SECURITY");
  p.imap4Security = number("IMAP4SECURITY");
  p.pop3CertSha256 = text("POP3CERTSHA256");
  p.imap4CertSha256 = text("IMAP4CERTSHA256");
  return p;
}

}  // namespace brivelo
