// Passwords for the command line, never from its arguments (which every user of the
// machine can read): one line of standard input, or a question on the terminal with
// the typing not shown.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace brivelo {

// The next line of standard input without its line end, byte for byte; nullopt when the
// input ended first. Shows no echo when standard input is a terminal.
std::optional<QByteArray> ReadPasswordLine(const QString& prompt);
// Asks on the controlling terminal, without echo; nullopt (with *error set) when there
// is no terminal to ask on.
std::optional<QByteArray> AskPassword(const QString& prompt, QString* error);

}  // namespace brivelo
