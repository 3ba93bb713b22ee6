// A private Dovecot on 127.0.0.1: its own configuration, folders and free ports, started
// by the test and always stopped. Messages are put straight into a user's Maildir, and
// the IMAP4 side is read back from the Maildir files, byte for byte.
#pragma once

#include "TempFolder.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

namespace brivelo::test {

class DovecotServer {
 public:
  DovecotServer();
  ~DovecotServer();

  // "optimized" (Dovecot's default) or "never" (benchmarks only); before start().
  void setMailFsync(const QString& mode) { mailFsync_ = mode; }
  // Further configuration lines (service limits for load tests); before start().
  void addConfig(const QString& lines) { extraConfig_ += lines + QLatin1Char('\n'); }
  // Serves TLS with this certificate and key (PEM files): STARTTLS and STLS on the plain
  // ports, TLS from the first byte on the implicit ports. Before start().
  void enableTls(const QString& certFile, const QString& keyFile);
  // Users must be added before start().
  void addUser(const QString& user, const QString& password);
  bool start();
  void stop();
  QString startError() const { return error_; }

  quint16 pop3Port() const { return pop3Port_; }
  quint16 imapPort() const { return imapPort_; }
  quint16 pop3sPort() const { return pop3sPort_; }  // 0 without TLS
  quint16 imapsPort() const { return imapsPort_; }

  // Puts a message into the user's inbox, as POP3 will serve it; returns its file name.
  QString deliver(const QString& user, const QByteArray& message);
  // Makes an IMAP4 folder (name as people read it; stored in modified UTF-7).
  void createFolder(const QString& user, const QString& folder);
  // The messages in an IMAP4 folder ("INBOX" for the inbox), sorted by content.
  QList<QByteArray> folderMessages(const QString& user, const QString& folder) const;
  int inboxCount(const QString& user) const;
  QString userHome(const QString& user) const;
  QString logText() const;

 private:
  QString maildirOf(const QString& user, const QString& folder) const;
  void giveToMailUser(const QString& path) const;

  TempFolder folder_;
  QProcess process_;
  QStringList passwd_;
  quint16 pop3Port_ = 0;
  quint16 imapPort_ = 0;
  quint16 pop3sPort_ = 0;
  quint16 imapsPort_ = 0;
  QString certFile_;
  QString keyFile_;
  uint uid_ = 0;
  uint gid_ = 0;
  int serial_ = 0;
  QString mailFsync_ = QStringLiteral("optimized");
  QString extraConfig_;
  QString error_;
};

quint16 freeLocalPort();

}  // namespace brivelo::test
