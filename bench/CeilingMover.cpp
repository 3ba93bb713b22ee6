/*
 * Moves every message of a POP3 mailbox into an IMAP folder over two blocking sockets, pipelining
 * commands and parsing as little as possible. A Stream pairs a socket with a read buffer: line and
 * until take whole pieces from it and call fill to wait up to 60 s for more, while send blocks
 * until every byte is written. moveAtCeiling logs in to both servers, then fetches, appends and
 * deletes each message in turn.
 */
#include "CeilingMover.h"

#include "ImapProtocol.h"

#include <QTcpSocket>

namespace brivelo::bench {

namespace {

struct Stream {
  QTcpSocket socket;
  QByteArray buffer;

  bool fill() {
    if (!socket.waitForReadyRead(60000)) return false;
    buffer += socket.readAll();
    return true;
  }
  bool line(QByteArray* out) {
    qsizetype lf;
    while ((lf = buffer.indexOf('\n')) < 0)
      if (!fill()) return false;
    *out = buffer.left(lf + 1);
    buffer.remove(0, lf + 1);
    return true;
  }
  // Reads up to and including `terminator`.
  bool until(const QByteArray& terminator, QByteArray* out) {
    qsizetype at, from = 0;
    while ((at = buffer.indexOf(terminator, from)) < 0) {
      // Restarts the search just before the old end, so a terminator split across two reads is
      // still found without rescanning everything: with 1000 bytes buffered and a 5-byte
      // terminator, the next search starts at 995.
      from = qMax<qsizetype>(0, buffer.size() - terminator.size());
      if (!fill()) return false;
    }
    *out = buffer.left(at + terminator.size());
    buffer.remove(0, at + terminator.size());
    return true;
  }
  bool send(const QByteArray& bytes) {
    socket.write(bytes);
    while (socket.bytesToWrite() > 0)
      if (!socket.waitForBytesWritten(60000)) return false;
    return true;
  }
};

}  // namespace

int moveAtCeiling(const Account& a) {
  Stream pop, imap;
  QByteArray l;
  pop.socket.connectToHost(a.host, a.pop3Port);
  imap.socket.connectToHost(a.host, a.imapPort);
  if (!pop.socket.waitForConnected(10000) || !imap.socket.waitForConnected(10000)) return -1;
  if (!pop.line(&l) || !pop.send("USER " + a.pop3User + "\r\nPASS " + a.pop3Password + "\r\nSTAT\r\n")) return -1;
  QByteArray user, pass, stat;
  // Reads the greeting's reply to USER, PASS and STAT in order; only STAT is checked, and "+OK 12
  // 34567" gives a count of 12.
  if (!pop.line(&user) || !pop.line(&pass) || !pop.line(&stat) || !stat.startsWith("+OK")) return -1;
  const int count = stat.split(' ').value(1).toInt();
  const QByteArray mailbox = imap::encodeString(imap::encodeMailboxName(a.folder)).quoted;
  if (!imap.line(&l) ||
      !imap.send("a LOGIN " + imap::encodeString(a.imapUser).quoted + ' ' + imap::encodeString(a.imapPassword).quoted +
                 "\r\nb SELECT " + mailbox + "\r\n") ||
      !imap.until("\r\nb OK", &l) || !imap.line(&l))
    return -1;
  for (int n = 1; n <= count; ++n) {
    const QByteArray num = QByteArray::number(n);
    if (!pop.send("UIDL " + num + "\r\nRETR " + num + "\r\n")) return -1;
    QByteArray uidl, status, body;
    if (!pop.line(&uidl) || !pop.line(&status) || !pop.until("\r\n.\r\n", &body)) return -1;
    // Drops the final ".\r\n", so the body keeps its last CRLF; the next two lines undo
    // dot-stuffing.
    body.chop(3);
    if (body.startsWith("..")) body.remove(0, 1);
    body.replace("\r\n..", "\r\n.");
    // The {n+} literal needs no continuation from the server, so the body follows at once.
    if (!imap.send("c APPEND " + mailbox + " {" + QByteArray::number(body.size()) + "+}\r\n" + body + "\r\n")) return -1;
    // Skips untagged "* " lines until the tagged reply to this APPEND.
    do {
      if (!imap.line(&l)) return -1;
    } while (l.startsWith("* "));
    if (!l.startsWith("c OK")) return -1;
    if (!pop.send("DELE " + num + "\r\n") || !pop.line(&l)) return -1;
  }
  pop.send("QUIT\r\n");
  pop.line(&l);
  imap.send("z LOGOUT\r\n");
  return count;
}

}  // namespace brivelo::bench
