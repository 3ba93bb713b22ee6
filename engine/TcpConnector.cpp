/*
 * Opens a TCP connection, returned as a file descriptor, within one deadline that a stop flag can
 * cut short. connectTcp first resolves the host on a detached thread, so a slow resolver cannot
 * hold the caller past the deadline. It then tries each address in turn, with a non-blocking
 * connect polled in short slices. A failure comes back as a Connected with descriptor -1, an error
 * text, a ConnectionFailure kind and whether a stop ended it; on success the caller owns the
 * descriptor.
 */
#include "TcpConnector.h"

#include <QByteArray>
#include <QUrl>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brivelo::net {

namespace {

QList<QHostAddress> systemResolver(const QString& host, QString* error) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_ADDRCONFIG returns only the address families the host has configured, and SOCK_STREAM
  // limits the entries to stream sockets.
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  // A host name in another script is looked up in its ASCII (IDNA) form, as Qt's own
  // resolver would.
  QByteArray name = QUrl::toAce(host);
  // toAce gives an empty result when the name cannot be converted, and the name is then passed as
  // UTF-8.
  if (name.isEmpty()) name = host.toUtf8();
  const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
  QList<QHostAddress> addresses;
  if (rc != 0) {
    *error = QString::fromLocal8Bit(::gai_strerror(rc));
    return addresses;
  }
  for (addrinfo* a = found; a; a = a->ai_next) {
    const QHostAddress address(a->ai_addr);
    // Duplicates are dropped while the resolver's order is kept, and connectTcp tries the
    // addresses in that order.
    if (!address.isNull() && !addresses.contains(address)) addresses << address;
  }
  ::freeaddrinfo(found);
  return addresses;
}

// Null means the system resolver; setResolver replaces it for later look-ups.
std::atomic<Resolver> currentResolver{nullptr};

bool stopRequested(const std::atomic<bool>* stop) { return stop && stop->load(); }

using Kind = ConnectionFailure::Kind;

Connected failed(Kind kind, const QString& error, bool stopped = false) { return {-1, error, stopped, kind}; }

Kind kindOfErrno(int error) {
  switch (error) {
    case ECONNREFUSED: return Kind::Refused;
    case ETIMEDOUT: return Kind::ConnectTimeout;
    default: return Kind::Other;
  }
}

// What the look-up thread hands back; shared, so that an abandoned thread writes into
// memory that still exists.
struct LookUp {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  QList<QHostAddress> addresses;
  QString error;
};

Connected lookUp(const QString& host, QDeadlineTimer deadline, const std::atomic<bool>* stop,
                 QList<QHostAddress>* addresses) {
  QHostAddress literal;
  // A literal IP address needs no look-up.
  if (literal.setAddress(host)) {
    *addresses = {literal};
    return {};
  }
  const Resolver resolver = currentResolver.load() ? currentResolver.load() : systemResolver;
  auto state = std::make_shared<LookUp>();
  std::thread([state, resolver, host] {
    QString error;
    QList<QHostAddress> found = resolver(host, &error);
    std::lock_guard lock(state->lock);
    state->addresses = std::move(found);
    state->error = error;
    state->done = true;
    state->finished.notify_all();
  }).detach();
  std::unique_lock lock(state->lock);
  while (!state->done) {
    if (stopRequested(stop)) return failed(Kind::Other, QStringLiteral("Stopped"), true);
    // No answer from the resolver within the connect time: to the user, no connection.
    if (deadline.hasExpired()) return failed(Kind::ConnectTimeout, QStringLiteral("The host name look-up timed out"));
    // Each wait lasts at most kStopCheckMs, so a stop is noticed promptly. It lasts at least 1 ms,
    // so an almost expired deadline still waits instead of looping with zero.
    const qint64 slice = deadline.isForever() ? kStopCheckMs : qMin<qint64>(kStopCheckMs, deadline.remainingTime());
    state->finished.wait_for(lock, std::chrono::milliseconds(qMax<qint64>(slice, 1)));
  }
  if (state->addresses.isEmpty())
    return failed(Kind::HostNotFound, state->error.isEmpty() ? QStringLiteral("Host not found") : state->error);
  *addresses = state->addresses;
  // An empty error here tells connectTcp that the look-up succeeded.
  return {};
}

Connected connectTo(const QHostAddress& address, quint16 port, QDeadlineTimer deadline,
                    const std::atomic<bool>* stop) {
  sockaddr_storage storage = {};
  socklen_t length = 0;
  if (address.protocol() == QAbstractSocket::IPv6Protocol) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
    // The scope id matters for link-local IPv6 addresses; toUInt gives 0 when the scope is empty
    // or not a number.
    in6->sin6_scope_id = address.scopeId().toUInt();
    length = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    in4->sin_addr.s_addr = htonl(address.toIPv4Address());
    length = sizeof *in4;
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed(Kind::Other, QString::fromLocal8Bit(std::strerror(errno)));
  auto fail = [fd](Kind kind, const QString& error, bool stopped = false) {
    ::close(fd);
    return failed(kind, error, stopped);
  };
  auto failErrno = [&fail](int error) { return fail(kindOfErrno(error), QString::fromLocal8Bit(std::strerror(error))); };
  // The socket is non-blocking, so connect normally returns EINPROGRESS and completes later; an
  // immediate 0 means success.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) return {fd, QString()};
  if (errno != EINPROGRESS) return failErrno(errno);
  for (;;) {
    if (stopRequested(stop)) return fail(Kind::Other, QStringLiteral("Stopped"), true);
    if (deadline.hasExpired()) return fail(Kind::ConnectTimeout, QStringLiteral("Connection timed out"));
    const qint64 slice = deadline.isForever() ? kStopCheckMs : qMin<qint64>(kStopCheckMs, deadline.remainingTime());
    pollfd p = {fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, int(qMax<qint64>(slice, 1)));
    if (ready < 0 && errno != EINTR) return failErrno(errno);
    // A timed-out slice or an interrupted poll goes round again, so the stop and the deadline are
    // checked before the next poll.
    if (ready <= 0) continue;
    int error = 0;
    socklen_t size = sizeof error;
    // Writability only shows that the attempt finished; SO_ERROR tells whether it succeeded, and
    // ECONNREFUSED, for example, becomes Refused.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) return failErrno(error);
    return {fd, QString()};
  }
}

}  // namespace

void setResolver(Resolver resolver) { currentResolver.store(resolver); }

Connected connectTcp(const QString& host, quint16 port, QDeadlineTimer deadline, const std::atomic<bool>* stop) {
  QList<QHostAddress> addresses;
  Connected result = lookUp(host, deadline, stop, &addresses);
  // At this point only a look-up failure carries an error text.
  if (result.descriptor < 0 && !result.error.isEmpty()) return result;
  result = failed(Kind::HostNotFound, QStringLiteral("Host not found"));
  for (const QHostAddress& address : addresses) {
    result = connectTo(address, port, deadline, stop);
    // All addresses share one deadline. With two addresses, where the first is refused and the
    // second times out, the result is ConnectTimeout: the caller sees the last attempt's failure.
    if (result.descriptor >= 0 || result.stopped || deadline.hasExpired()) break;
  }
  return result;
}

}  // namespace brivelo::net
