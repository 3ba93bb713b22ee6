// The servers' own ceiling: a client that does nothing but stream the same commands
// (UIDL and RETR sent together, APPEND as a non-synchronising literal, DELE), with no
// register, no panel and the least parsing that still delivers every message intact.
#pragma once

#include <QString>

namespace brivelo::bench {

struct Account {
  QString host;
  quint16 pop3Port = 0, imapPort = 0;
  QByteArray pop3User, pop3Password, imapUser, imapPassword;
  QString folder;
};

// Returns the number of messages moved, or -1 on any failure.
int moveAtCeiling(const Account& account);

}  // namespace brivelo::bench
