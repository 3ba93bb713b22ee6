// The commands the program answers on its command line (brivelo profile list, brivelo
// check, ...): a table of verbs, each with its words, its arguments, its options and the
// work it does. The same verb runs in a process of its own, on a database it opened
// itself, or inside the running copy that a command line handed it to; either way it
// writes its texts into a result that the command line prints.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace brivelo {

class TaskSetManager;
class Tfrm_dm;

// What a command line asks: its words, and the passwords it read on its side.
struct CommandRequest {
  QStringList arguments;  // everything after the program's name
  std::optional<QByteArray> pop3Password;
  std::optional<QByteArray> imap4Password;
};

// What a command answers: the exit status (0 done, 1 failed, 2 usage error), its
// results for standard output and its messages for standard error.
struct CommandResult {
  int status = 0;
  QString out;
  QString err;
  void fail(const QString& message, int code = 1) {
    err += message + QLatin1Char('\n');
    status = code;
  }
};

// What a command works with.
struct CommandContext {
  Tfrm_dm* dm = nullptr;
  // The running copy's task set; null in a command line process of its own.
  TaskSetManager* tasks = nullptr;
  // Called after a change to the profiles, so that the tasks follow at once.
  std::function<void()> refreshTaskSet;
};

// The arguments after the verb's words, sorted out.
struct ParsedCommand {
  QStringList positional;
  QMap<QString, QString> values;  // option name (without dashes) -> value
  QSet<QString> flags;           // options given that take no value
  bool has(const QString& name) const { return values.contains(name) || flags.contains(name); }
};

struct CommandOption {
  const char* name;  // without the dashes
  bool takesValue;
};

using CommandDone = std::function<void(const CommandResult&)>;

struct CommandVerb {
  QStringList words;      // "profile", "list"
  const char* arguments;  // what follows the words in a usage line
  const char* summary;    // one line of the help, through _()
  QList<CommandOption> options;
  int minPositional = 0;
  int maxPositional = 0;
  // Runs on the command line's side before anything is sent or opened: reads what only
  // that side can (passwords from standard input or the terminal). False after it
  // wrote its message into the result.
  std::function<bool(const ParsedCommand&, CommandRequest&, CommandResult&)> prepare;
  // The work; calls `done` exactly once, maybe later (on the main thread).
  std::function<void(const ParsedCommand&, const CommandRequest&, CommandContext&, CommandDone)> run;
};

// Every verb, in the order the help lists them. A new verb is one more entry here.
const QList<CommandVerb>& CommandVerbs();

// True when the first argument names a command (the program then starts no window).
bool IsCommandWord(const QString& word);

// The verb the arguments name and its arguments; nullptr after a usage error was written.
const CommandVerb* ParseCommand(const QStringList& arguments, ParsedCommand* parsed, CommandResult* result);

// Parses and runs; `done` gets the result.
void RunCommand(const CommandRequest& request, CommandContext& context, const CommandDone& done);

// The program's name as the user typed it, for usage messages.
QString ProgramName();
// "Try 'brivelo --help' for more information.", after a usage error.
QString UsageHint();

}  // namespace brivelo
