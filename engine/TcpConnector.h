// Name look-up and TCP connect that end by a deadline or a stop request, whatever the
// resolver or the network does. The result is a connected descriptor for a socket
// object to take over.
#pragma once

#include "ConnectionFailure.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <atomic>

namespace brivelo::net {

// How often a blocked wait looks at the stop request: short enough for a prompt stop,
// long enough that waiting costs no CPU worth naming.
constexpr int kStopCheckMs = 200;

struct Connected {
  int descriptor = -1;  // -1: failed; then `kind` and `error` say why
  QString error;
  bool stopped = false;
  ConnectionFailure::Kind kind = ConnectionFailure::Kind::None;
};

// Resolves `host` (an address is taken as it is), then connects to its addresses in turn.
// The look-up runs on a thread of its own that is left behind when it overruns: the
// system's resolver cannot be interrupted, but nobody waits for it.
Connected connectTcp(const QString& host, quint16 port, QDeadlineTimer deadline, const std::atomic<bool>* stop);

// The resolver that connectTcp calls; tests put one in place that never answers.
using Resolver = QList<QHostAddress> (*)(const QString& host, QString* error);
void setResolver(Resolver resolver);  // nullptr: the system's

}  // namespace brivelo::net
