/*
 * Runs a separate Dovecot instance for tests. The constructor picks the uid and gid that own the
 * mail, addUser and createFolder build Maildir trees and passwd-file lines, and start writes a
 * configuration from a template with free loopback ports and waits until each listener answers.
 * deliver places messages straight into a Maildir, and folderMessages and inboxCount read them
 * back from disk without going through the server. Users and TLS files have to be set before
 * start, which writes the passwd file and configuration; the destructor stops the process.
 */
#include "DovecotServer.h"

#include "ImapProtocol.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace brivelo::test {

// Port 0 lets the system choose an unused port. The probe closes when it goes out of scope,
// leaving the number for Dovecot to bind.
quint16 freeLocalPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

DovecotServer::DovecotServer() {
  if (::geteuid() == 0) {
    // Mail may not belong to root: the mail users run as nobody.
    const passwd* nobody = ::getpwnam("nobody");
    uid_ = nobody ? nobody->pw_uid : 65534;
    gid_ = nobody ? nobody->pw_gid : 65534;
  } else {
    uid_ = ::geteuid();
    gid_ = ::getegid();
  }
}

DovecotServer::~DovecotServer() { stop(); }

void DovecotServer::giveToMailUser(const QString& path) const {
  // Only root can give files to another owner; for any other user, the running user is also the
  // mail user and already owns them.
  if (::geteuid() == 0) {
    const QByteArray p = QFile::encodeName(path);
    if (::chown(p.constData(), uid_, gid_) != 0) {
    }
  }
}

QString DovecotServer::userHome(const QString& user) const { return folder_.path(QStringLiteral("home/") + user, false); }

void DovecotServer::addUser(const QString& user, const QString& password) {
  // Each line follows the passwd-file layout user:{PLAIN}password:uid:gid::home::; for example,
  // user u1 with password pw and uid and gid 1000 gives u1:{PLAIN}pw:1000:1000::<root>/home/u1::.
  passwd_ << QStringLiteral("%1:{PLAIN}%2:%3:%4::%5::").arg(user, password).arg(uid_).arg(gid_).arg(userHome(user));
  // The empty suffix makes the home folder itself one of the folders created and handed to the
  // mail user.
  for (const char* sub : {"", "/Maildir", "/Maildir/cur", "/Maildir/new", "/Maildir/tmp"}) {
    const QString p = userHome(user) + QLatin1String(sub);
    QDir().mkpath(p);
    giveToMailUser(p);
  }
  giveToMailUser(folder_.path(QStringLiteral("home")));
}

void DovecotServer::enableTls(const QString& certFile, const QString& keyFile) {
  certFile_ = certFile;
  keyFile_ = keyFile;
}

bool DovecotServer::start() {
  pop3Port_ = freeLocalPort();
  imapPort_ = freeLocalPort();
  // TLS is on once enableTls has given a certificate. Without one, the imaps and pop3s ports stay
  // 0, and the readiness loop skips them.
  const bool tls = !certFile_.isEmpty();
  pop3sPort_ = tls ? freeLocalPort() : 0;
  imapsPort_ = tls ? freeLocalPort() : 0;
  const QString base = folder_.path(QStringLiteral("run"));
  // Others get read and search on the run folder, so processes running under other users can enter
  // it.
  QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
  folder_.write(QStringLiteral("passwd"), passwd_.join(QLatin1Char('\n')).toUtf8() + '\n');
  const QString me = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
  // As root, Dovecot's own internal and login users are named; otherwise every service runs as the
  // current user.
  const QString internalUser = ::geteuid() == 0 ? QStringLiteral("dovecot") : me;
  const QString loginUser = ::geteuid() == 0 ? QStringLiteral("dovenull") : me;
  QString conf = QStringLiteral(R"(
base_dir = @BASE@
state_dir = @STATE@
instance_name = @INSTANCE@
log_path = @LOG@
info_log_path = @LOG@
protocols = imap pop3
listen = 127.0.0.1
@SSL@
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
default_internal_user = @INTERNAL@
default_login_user = @LOGIN@
@GROUP@mail_location = maildir:~/Maildir
mail_save_crlf = yes
mail_fsync = @FSYNC@
pop3_uidl_format = %08Xu%08Xv
first_valid_uid = 1
first_valid_gid = 1
namespace inbox {
  inbox = yes
  separator = .
}
passdb {
  driver = passwd-file
  args = @PASSWD@
}
userdb {
  driver = passwd-file
  args = @PASSWD@
}
service imap-login {
  chroot =
  inet_listener imap {
    address = 127.0.0.1
    port = @IMAPPORT@
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = @IMAPSPORT@
  }
}
service pop3-login {
  chroot =
  inet_listener pop3 {
    address = 127.0.0.1
    port = @POP3PORT@
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = @POP3SPORT@
  }
}
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
)");
  const QList<QPair<QString, QString>> values = {
      {QStringLiteral("@BASE@"), base},
      {QStringLiteral("@STATE@"), folder_.path(QStringLiteral("state"))},
      {QStringLiteral("@INSTANCE@"), QStringLiteral("brivelo-test-%1").arg(QCoreApplication::applicationPid())},
      {QStringLiteral("@LOG@"), folder_.file(QStringLiteral("dovecot.log"))},
      {QStringLiteral("@INTERNAL@"), internalUser},
      {QStringLiteral("@LOGIN@"), loginUser},
      {QStringLiteral("@GROUP@"), ::geteuid() == 0 ? QStringLiteral("default_internal_group = dovecot\n") : QString()},
      {QStringLiteral("@PASSWD@"), folder_.file(QStringLiteral("passwd"))},
      {QStringLiteral("@IMAPPORT@"), QString::number(imapPort_)},
      {QStringLiteral("@POP3PORT@"), QString::number(pop3Port_)},
      {QStringLiteral("@FSYNC@"), mailFsync_},
      {QStringLiteral("@SSL@"), tls ? QStringLiteral("ssl = yes\nssl_cert = <%1\nssl_key = <%2\nssl_min_protocol = TLSv1.2")
                                          .arg(certFile_, keyFile_)
                                    : QStringLiteral("ssl = no")},
      {QStringLiteral("@IMAPSPORT@"), QString::number(imapsPort_)},
      {QStringLiteral("@POP3SPORT@"), QString::number(pop3sPort_)},
  };
  // Each placeholder is replaced wherever it appears, so @LOG@ and @PASSWD@ are each filled twice.
  // extraConfig_ is appended afterwards, so any placeholder inside it is left untouched.
  for (const auto& [key, value] : values) conf.replace(key, value);
  conf += extraConfig_;
  const QString finalConf = conf;
  folder_.write(QStringLiteral("dovecot.conf"), finalConf.toUtf8());
  // -F keeps Dovecot in the foreground, so QProcess follows the server itself, and its merged
  // output can be used for error text.
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start(QStringLiteral("/usr/sbin/dovecot"),
                 {QStringLiteral("-F"), QStringLiteral("-c"), folder_.file(QStringLiteral("dovecot.conf"))});
  if (!process_.waitForStarted(10000)) {
    error_ = process_.errorString();
    return false;
  }
  // Ready once every listener takes connections; the plain ones also greet.
  QDeadlineTimer deadline(30000);
  // One 30-second deadline covers all ports, probed one after another; a port of 0 is a TLS
  // listener that was not configured.
  for (quint16 port : {imapPort_, pop3Port_, imapsPort_, pop3sPort_}) {
    if (port == 0) continue;
    const bool greets = port == imapPort_ || port == pop3Port_;
    for (;;) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, port);
      // A connection is enough for the TLS ports, while the plain ones must also send their
      // greeting within 2 seconds, which shows that the login service answers.
      if (probe.waitForConnected(500) && (!greets || probe.waitForReadyRead(2000))) break;
      if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
        // The process output and the log file together give the reason the start failed.
        error_ = QString::fromLocal8Bit(process_.readAll()) + logText();
        return false;
      }
      QThread::msleep(50);
    }
  }
  return true;
}

void DovecotServer::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  // SIGTERM is sent first, and kill follows only if Dovecot has not ended within 10 seconds.
  process_.terminate();
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

QString DovecotServer::deliver(const QString& user, const QByteArray& message) {
  ++serial_;
  // The name follows the Maildir pattern time.Mserial Ppid.host, for example T.M3P42.brivelo-test
  // for the third delivery from process 42. serial_ keeps names distinct within one second.
  const QString name = QStringLiteral("%1.M%2P%3.brivelo-test")
                           .arg(QDateTime::currentSecsSinceEpoch())
                           .arg(serial_)
                           .arg(QCoreApplication::applicationPid());
  const QString tmp = userHome(user) + QStringLiteral("/Maildir/tmp/") + name;
  QFile f(tmp);
  // The message is written into tmp and then renamed into new, so the server never picks up a
  // partly written file.
  if (f.open(QIODevice::WriteOnly)) f.write(message);
  f.close();
  giveToMailUser(tmp);
  QFile::rename(tmp, userHome(user) + QStringLiteral("/Maildir/new/") + name);
  return name;
}

QString DovecotServer::maildirOf(const QString& user, const QString& folder) const {
  const QString root = userHome(user) + QStringLiteral("/Maildir");
  // INBOX, in any letter case, is the Maildir root itself; any other folder is a dot-prefixed
  // folder below it, named by imap::encodeMailboxName.
  if (folder.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0) return root;
  return root + QStringLiteral("/.") + QString::fromLatin1(imap::encodeMailboxName(folder));
}

void DovecotServer::createFolder(const QString& user, const QString& folder) {
  const QString dir = maildirOf(user, folder);
  for (const char* sub : {"", "/cur", "/new", "/tmp"}) {
    QDir().mkpath(dir + QLatin1String(sub));
    giveToMailUser(dir + QLatin1String(sub));
  }
  // The empty maildirfolder file marks the folder as a Maildir++ subfolder.
  const QString marker = dir + QStringLiteral("/maildirfolder");
  QFile(marker).open(QIODevice::WriteOnly);
  giveToMailUser(marker);
}

QList<QByteArray> DovecotServer::folderMessages(const QString& user, const QString& folder) const {
  QList<QByteArray> messages;
  for (const char* sub : {"/cur", "/new"}) {
    QDir dir(maildirOf(user, folder) + QLatin1String(sub));
    for (const QString& name : dir.entryList(QDir::Files)) {
      QFile f(dir.filePath(name));
      if (f.open(QIODevice::ReadOnly)) messages << f.readAll();
    }
  }
  // The messages are sorted by content, so the result does not depend on the order of file names
  // or of the cur and new folders.
  std::sort(messages.begin(), messages.end());
  return messages;
}

int DovecotServer::inboxCount(const QString& user) const {
  int n = 0;
  // Counts the files in the inbox's cur and new folders together, whether or not they have been
  // read.
  for (const char* sub : {"/Maildir/cur", "/Maildir/new"}) n += int(QDir(userHome(user) + QLatin1String(sub)).entryList(QDir::Files).size());
  return n;
}

QString DovecotServer::logText() const {
  return QString::fromUtf8(folder_.read(QStringLiteral("dovecot.log")));
}

}  // namespace brivelo::test
