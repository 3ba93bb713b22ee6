/*
 * Holds the command table and the parser that matches arguments to a verb. `CommandVerbs` builds
 * the table once from the three groups. `ParseCommand` picks the verb with the longest matching
 * words, then splits what follows into positional arguments, value options and flags, checking
 * each against the verb. `RunCommand` parses the request's raw arguments again on the side that
 * does the work, then hands over to the verb's `run`. Every usage error carries status 2 and the
 * help hint.
 */
#include "Commands.h"

#include "CommandVerbs.h"
#include "Translation.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace brivelo {

const QList<CommandVerb>& CommandVerbs() {
  // The table is built on first use, and every caller gets the same list, ordered profile verbs,
  // then check, then status.
  static const QList<CommandVerb> verbs = [] {
    QList<CommandVerb> all;
    all += ProfileVerbs();
    all += CheckVerbs();
    all += StatusVerbs();
    return all;
  }();
  return verbs;
}

bool IsCommandWord(const QString& word) {
  for (const CommandVerb& verb : CommandVerbs())
    if (verb.words.first() == word) return true;
  return false;
}

QString ProgramName() {
  const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  // The program is called `brivelo` when the executable's path gives no file name.
  return name.isEmpty() ? QStringLiteral("brivelo") : name;
}

QString UsageHint() {
  return FormatText(_("Try '%s --help' for more information."), {ProgramName()});
}

namespace {

// This returns false so that callers can fail with one `return`.
bool usageError(CommandResult* result, const QString& message) {
  result->fail(ProgramName() + QStringLiteral(": ") + message + QLatin1Char('\n') + UsageHint(), 2);
  return false;
}

const CommandVerb* matchVerb(const QStringList& arguments, CommandResult* result) {
  const CommandVerb* best = nullptr;
  for (const CommandVerb& verb : CommandVerbs()) {
    if (arguments.size() < verb.words.size()) continue;
    // When several verbs' words prefix the arguments, the longest wins.
    if (arguments.mid(0, verb.words.size()) == verb.words && (!best || verb.words.size() > best->words.size()))
      best = &verb;
  }
  if (best) return best;
  // Name the words the user gave as far as they could be a command.
  QStringList given;
  for (const QString& word : arguments) {
    if (word.startsWith(QLatin1Char('-'))) break;
    given << word;
    // At most two non-option words are named in the message. For example, `profile frob x` gives
    // "unknown command 'profile frob'", and a lone `profile` gives "'profile' needs a command
    // after it".
    if (given.size() == 2) break;
  }
  if (given.size() < 2)
    usageError(result, FormatText(_("'%s' needs a command after it"), {given.value(0)}));
  else
    usageError(result, FormatText(_("unknown command '%s'"), {given.join(QLatin1Char(' '))}));
  return nullptr;
}

bool parseArguments(const CommandVerb& verb, const QStringList& rest, ParsedCommand* parsed, CommandResult* result) {
  bool optionsEnded = false;
  for (int i = 0; i < rest.size(); ++i) {
    const QString& token = rest[i];
    // Tokens without a leading `--`, such as `-h` or a name, are positional arguments. After a
    // bare `--`, every token is positional.
    if (optionsEnded || !token.startsWith(QLatin1String("--")) || token == QLatin1String("-")) {
      parsed->positional << token;
      continue;
    }
    if (token == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    QString name = token.mid(2);
    std::optional<QString> inlineValue;
    // `--name=value` carries its value inline. The value ends at the first `=` after the name, so
    // `--folder=a=b` gives `a=b`.
    if (const int eq = int(name.indexOf(QLatin1Char('='))); eq >= 0) {
      inlineValue = name.mid(eq + 1);
      name = name.left(eq);
    }
    const CommandOption* option = nullptr;
    for (const CommandOption& o : verb.options)
      if (name == QLatin1String(o.name)) option = &o;
    if (!option) return usageError(result, FormatText(_("unrecognised option '%s'"), {QStringLiteral("--") + name}));
    if (parsed->has(name)) return usageError(result, FormatText(_("option '%s' given twice"), {QStringLiteral("--") + name}));
    if (!option->takesValue) {
      if (inlineValue) return usageError(result, FormatText(_("option '%s' takes no value"), {QStringLiteral("--") + name}));
      parsed->flags.insert(name);
    } else if (inlineValue) {
      parsed->values.insert(name, *inlineValue);
    } else if (i + 1 < rest.size()) {
      // The next token is taken as the value even if it begins with `--`. For example, `--folder
      // --x` gives the folder `--x`.
      parsed->values.insert(name, rest[++i]);
    } else {
      return usageError(result, FormatText(_("option '%s' needs a value"), {QStringLiteral("--") + name}));
    }
  }
  // Counts are checked only after all options have been consumed, so options and positional
  // arguments may be mixed.
  if (parsed->positional.size() < verb.minPositional)
    return usageError(result, FormatText(_("'%s' needs more arguments"), {verb.words.join(QLatin1Char(' '))}));
  if (parsed->positional.size() > verb.maxPositional)
    return usageError(result, FormatText(_("unexpected argument '%s'"), {parsed->positional.value(verb.maxPositional)}));
  return true;
}

}  // namespace

const CommandVerb* ParseCommand(const QStringList& arguments, ParsedCommand* parsed, CommandResult* result) {
  const CommandVerb* verb = matchVerb(arguments, result);
  if (!verb) return nullptr;
  *parsed = ParsedCommand();
  if (!parseArguments(*verb, arguments.mid(verb->words.size()), parsed, result)) return nullptr;
  return verb;
}

// The request carries only raw arguments, so the copy that runs the verb parses them again.
void RunCommand(const CommandRequest& request, CommandContext& context, const CommandDone& done) {
  ParsedCommand parsed;
  CommandResult result;
  const CommandVerb* verb = ParseCommand(request.arguments, &parsed, &result);
  if (!verb) {
    done(result);
    return;
  }
  verb->run(parsed, request, context, done);
}

}  // namespace brivelo
