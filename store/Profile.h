// One profile: a row of the table ACCOUNT. Flags are integers of which only 1 means set;
// the two password fields hold the stored (enciphered) form.
#pragma once

#include <QByteArray>
#include <QString>

namespace brivelo {

struct Profile {
  qint32 accountId = -1;
  QString accountName;
  qint32 accountActive = 0;
  qint32 accountCheckInterval = 1;
  qint32 accountDeleted = 0;
  qint32 accountTmpDisabled = 0;
  QString imap4Host;
  qint32 imap4Port = 143;
  QString imap4Login;
  QByteArray imap4Pwd;
  QString imap4DestFolder;
  QString pop3Host;
  qint32 pop3Port = 110;
  QString pop3Login;
  QByteArray pop3Pwd;
  qint32 pop3Timeout = 60;
  qint32 pop3LeaveMailOnServer = 1;
  qint32 pop3GetOnlyNew = 1;
  // Connection security: 0 plain, 1 STARTTLS (STLS for POP3), 2 TLS from the first byte.
  qint32 pop3Security = 0;
  qint32 imap4Security = 0;
  // Empty, or the SHA-256 of the DER form of a certificate the user chose to trust, in hex.
  QString pop3CertSha256;
  QString imap4CertSha256;
};

// Texts travel through the database's 8-bit columns as UTF-8 bytes, so any name
// (a folder list can hold any script) comes back exactly as it went in.
inline QByteArray toDbText(const QString& text) { return text.toUtf8(); }
inline QString fromDbText(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

}  // namespace brivelo
