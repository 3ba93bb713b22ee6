/*
 * Reads one password line from a file descriptor, with echo off while an EchoOff object lives.
 * askOn pairs them. The prompt is written only when echo was turned off, which means the
 * descriptor is a terminal. Bytes are read one at a time, and a newline is written afterwards
 * because the typed Enter was not echoed. ReadPasswordLine uses standard input; AskPassword opens
 * the controlling terminal and closes it afterwards.
 */
#include "PasswordInput.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace brivelo {

namespace {

// Turns the terminal's echo off for as long as it lives.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    // Nothing changes when the descriptor is not a terminal or its settings cannot be read:
    // active_ stays false, and the destructor restores nothing.
    if (::isatty(fd_) && ::tcgetattr(fd_, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~tcflag_t(ECHO);
      // TCSAFLUSH also throws away input typed ahead and not yet read.
      active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

void writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    // An interrupted write is tried again; any other error, or a write of zero bytes, quietly ends
    // the output.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += n;
  }
}

// One byte at a time, so that nothing after the line is taken from the input: the next
// password may follow on the next line.
std::optional<QByteArray> readLine(int fd) {
  QByteArray line;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // At end of input a partial line without its newline is still returned; nullopt only when no
    // byte came. A read error ends the line the same way.
    if (n <= 0) return line.isEmpty() ? std::nullopt : std::optional<QByteArray>(line);
    if (c == '\n') break;
    line += c;
  }
  // A CRLF line end is dropped whole: "secret\r\n" gives "secret".
  if (line.endsWith('\r')) line.chop(1);
  return line;
}

std::optional<QByteArray> askOn(int fd, const QString& prompt) {
  EchoOff quiet(fd);
  if (quiet.active()) writeAll(fd, prompt.toLocal8Bit());
  std::optional<QByteArray> line = readLine(fd);
  if (quiet.active()) writeAll(fd, "\n");
  return line;
}

}  // namespace

std::optional<QByteArray> ReadPasswordLine(const QString& prompt) { return askOn(STDIN_FILENO, prompt); }

std::optional<QByteArray> AskPassword(const QString& prompt, QString* error) {
  // O_NOCTTY keeps the open from making this the controlling terminal; O_CLOEXEC keeps the
  // descriptor out of child processes.
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
  }
  std::optional<QByteArray> line = askOn(fd, prompt);
  ::close(fd);
  return line;
}

}  // namespace brivelo
