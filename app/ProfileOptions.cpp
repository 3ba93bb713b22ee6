/*
 * Checks the profile options given on the command line and copies them into a Profile.
 * ProfileOptions lists the options that `profile add` and `profile set` accept.
 * ReadProfilePasswords fills the request's passwords from standard input or the terminal, and must
 * run before ApplyProfileOptions, which reads them from the request. ApplyProfileOptions checks
 * every value against the column widths and number ranges on a copy, and writes the copy back only
 * when all of them pass. Each helper reports a refusal by putting the message into the
 * CommandResult and returning false or nullopt.
 */
#include "ProfileOptions.h"

#include "PasswordCipher.h"
#include "PasswordInput.h"
#include "ProfileRecords.h"
#include "Translation.h"

namespace brivelo {

namespace {

// The widths of the ACCOUNT columns, in bytes of UTF-8.
constexpr int kNameBytes = 1020;
constexpr int kHostBytes = 1020;
constexpr int kLoginBytes = 1020;
constexpr int kFolderBytes = 4000;
// The limit applies to the enciphered form that is stored, not to the clear password.
constexpr int kStoredPasswordBytes = 4100;
constexpr qint32 kMaxInterval = 999999999;  // as many digits as the window's field takes
// Upper bound for --pop3-timeout, which the profile description labels as seconds.
constexpr qint32 kMaxTimeout = 3600;

// Returns false so that callers can record the message and leave in one statement, as in `return
// refuse(...)`; the helpers that return nullopt call it and ignore its result.
bool refuse(CommandResult* result, const QString& message) {
  result->fail(message);
  return false;
}

// Other_Control is the Unicode Cc category, so tabs, newlines and carriage returns all count and
// are refused.
bool hasControlCharacter(const QString& text) {
  for (const QChar c : text)
    if (c.category() == QChar::Other_Control) return true;
  return false;
}

// The checks run in this order: empty, then control characters, then length. A value of only
// spaces counts as empty because it is trimmed first. The length is counted in UTF-8 bytes, so "é"
// counts as 2 toward maxBytes.
bool checkText(const QString& option, const QString& value, int maxBytes, bool mayBeEmpty, CommandResult* result) {
  if (!mayBeEmpty && value.trimmed().isEmpty())
    return refuse(result, FormatText(_("The value of %s must not be empty."), {option}));
  if (hasControlCharacter(value))
    return refuse(result, FormatText(_("The value of %s must not contain control characters."), {option}));
  if (value.toUtf8().size() > maxBytes)
    return refuse(result, FormatText(_("The value of %s is longer than %s bytes."), {option, QString::number(maxBytes)}));
  return true;
}

std::optional<qint32> number(const QString& option, const QString& value, qint32 min, qint32 max, CommandResult* result) {
  bool ok = false;
  // Parsing as 64-bit lets a value such as 5000000000 fail the min/max test with the range message
  // instead of overflowing qint32.
  const qint64 n = value.toLongLong(&ok);
  // toLongLong accepts surrounding spaces, so the trimmed comparison is what refuses " 5". An
  // empty string fails to parse and gets the same range message.
  if (!ok || n < min || n > max || value.trimmed() != value) {
    refuse(result, FormatText(_("The value of %s must be a whole number from %s to %s."),
                              {option, QString::number(min), QString::number(max)}));
    return std::nullopt;
  }
  return qint32(n);
}

// HOST, HOST:PORT, [IPv6] or [IPv6]:PORT; a bare IPv6 address has no port.
bool splitServer(const QString& option, const QString& value, QString* host, std::optional<qint32>* port,
                 CommandResult* result) {
  // portText stays a null QString when the value has no port part; the isNull test below uses that
  // to leave the port unset.
  QString portText;
  // Bracket form: the host is the text between the brackets, and anything after ']' must begin
  // with ':'. For example, "[::1]:995" gives host "::1" and port 995, while "[::1]x" is refused.
  if (value.startsWith(QLatin1Char('['))) {
    const int close = int(value.indexOf(QLatin1Char(']')));
    if (close < 0) return refuse(result, FormatText(_("The value of %s is not a server name."), {option}));
    *host = value.mid(1, close - 1);
    const QString rest = value.mid(close + 1);
    if (!rest.isEmpty()) {
      if (!rest.startsWith(QLatin1Char(':'))) return refuse(result, FormatText(_("The value of %s is not a server name."), {option}));
      portText = rest.mid(1);
    }
  } else if (value.count(QLatin1Char(':')) == 1) {
    *host = value.section(QLatin1Char(':'), 0, 0);
    portText = value.section(QLatin1Char(':'), 1);
  } else {
    *host = value;
  }
  // The host must be non-empty, free of control characters and within the host column width.
  if (!checkText(option, *host, kHostBytes, false, result)) return false;
  if (host->contains(QLatin1Char(' ')) || host->contains(QLatin1Char('/')))
    return refuse(result, FormatText(_("The value of %s is not a server name."), {option}));
  // The port is cleared first, so an input that has no port part returns an unset port.
  port->reset();
  if (!portText.isNull()) {
    const auto n = number(option, portText, 1, 65535, result);
    if (!n) return false;
    *port = *n;
  }
  return true;
}

// Only the exact lowercase words match; "Yes" or "1" is refused.
std::optional<bool> yesNo(const QString& option, const QString& value, CommandResult* result) {
  if (value == QLatin1String("yes")) return true;
  if (value == QLatin1String("no")) return false;
  refuse(result, FormatText(_("The value of %s must be yes or no."), {option}));
  return std::nullopt;
}

// One server's settings: the host, its port, its security and their defaults.
bool applyServer(const ParsedCommand& parsed, const char* serverOption, const char* securityOption, qint32 plainPort,
                 qint32 tlsPort, QString* host, qint32* port, qint32* security, CommandResult* result) {
  const QString serverKey = QLatin1String(serverOption);
  const QString securityKey = QLatin1String(securityOption);
  const qint32 oldSecurity = *security;
  // The security is applied before the server, so that a bare host given together with a new
  // security gets the default port of the new security.
  if (parsed.values.contains(securityKey)) {
    const auto s = SecurityFromName(parsed.values.value(securityKey));
    if (!s)
      return refuse(result, FormatText(_("The value of %s must be none, starttls or tls."), {QStringLiteral("--") + securityKey}));
    *security = *s;
  }
  // Only tls (stored as 2) uses the TLS port; none and starttls both use the plain port.
  auto defaultPort = [&](qint32 s) { return s == 2 ? tlsPort : plainPort; };
  // A server without a port gets the default for the security now in effect. For example, "--pop3
  // mx --pop3-security tls" gives port 995.
  if (parsed.values.contains(serverKey)) {
    std::optional<qint32> givenPort;
    if (!splitServer(QStringLiteral("--") + serverKey, parsed.values.value(serverKey), host, &givenPort, result))
      return false;
    *port = givenPort ? *givenPort : defaultPort(*security);
  } else if (*security != oldSecurity && *port == defaultPort(oldSecurity)) {
    // The usual port follows the security, as in the editor.
    *port = defaultPort(*security);
  }
  return true;
}

bool applyPassword(const std::optional<QByteArray>& password, const QString& what, const QByteArray& passPhrase,
                   QByteArray* stored, CommandResult* result) {
  // A password that was not given leaves the stored value as it is.
  if (!password) return true;
  // Decoding invalid UTF-8 inserts replacement characters, so the re-encoded bytes differ from the
  // input and the password is refused.
  if (QString::fromUtf8(*password).toUtf8() != *password)
    return refuse(result, FormatText(_("The %s password is not valid UTF-8 text."), {what}));
  const QByteArray enciphered = EncryptPassword(*password, passPhrase);
  if (enciphered.size() > kStoredPasswordBytes)
    return refuse(result, FormatText(_("The %s password is too long."), {what}));
  *stored = enciphered;
  return true;
}

}  // namespace

// The required options are checked in the listed order, and only the first missing one is
// reported. The message carries the program name and the usage hint and is passed to fail with 2.
bool CheckAddOptions(const ParsedCommand& parsed, CommandResult* result) {
  for (const char* required : {"pop3", "pop3-user", "pop3-security", "imap4", "imap4-user", "imap4-security", "folder",
                               "interval"}) {
    if (parsed.values.contains(QLatin1String(required))) continue;
    result->fail(ProgramName() + QStringLiteral(": ") +
                     FormatText(_("A new profile needs %s."), {QStringLiteral("--") + QLatin1String(required)}) +
                     QLatin1Char('\n') + UsageHint(),
                 2);
    return false;
  }
  return true;
}

QList<CommandOption> ProfileOptions(bool adding) {
  // The boolean after each name marks whether the option takes a value. leave-on-server and
  // only-new take yes or no for set, but are bare flags for add.
  QList<CommandOption> options = {
      {"pop3", true},           {"pop3-user", true},   {"pop3-security", true}, {"pop3-timeout", true},
      {"imap4", true},          {"imap4-user", true},  {"imap4-security", true}, {"folder", true},
      {"interval", true},       {"leave-on-server", !adding}, {"only-new", !adding},
      {"pop3-password-stdin", false}, {"imap4-password-stdin", false},
  };
  // Only add has --disabled; only set has --name, because add takes the name as its first
  // positional argument.
  if (adding) options << CommandOption{"disabled", false};
  else options << CommandOption{"name", true};
  return options;
}

bool ApplyProfileOptions(const ParsedCommand& parsed, const CommandRequest& request, bool adding,
                         const QByteArray& passPhrase, Profile* p, CommandResult* result) {
  // A new profile must have every required option and both passwords before anything is applied.
  if (adding) {
    if (!CheckAddOptions(parsed, result)) return false;
    if (!request.pop3Password || !request.imap4Password)
      return refuse(result, _("A new profile needs both passwords."));
  }
  // All changes go to the copy v, and *p is assigned only at the end, so a refusal part-way leaves
  // the caller's profile untouched.
  Profile v = *p;
  // If there is no positional argument, value(0) gives an empty name, which checkText then
  // refuses.
  if (adding) v.accountName = parsed.positional.value(0);
  if (parsed.values.contains(QStringLiteral("name"))) v.accountName = parsed.values.value(QStringLiteral("name"));
  // The message names NAME for the positional argument of add and --name for set.
  if (!checkText(adding ? QStringLiteral("NAME") : QStringLiteral("--name"), v.accountName, kNameBytes, false, result)) return false;

  // Because of short-circuit evaluation, IMAP4 is not applied once POP3 is refused. The numbers
  // are the plain and TLS default ports of each protocol.
  if (!applyServer(parsed, "pop3", "pop3-security", 110, 995, &v.pop3Host, &v.pop3Port, &v.pop3Security, result) ||
      !applyServer(parsed, "imap4", "imap4-security", 143, 993, &v.imap4Host, &v.imap4Port, &v.imap4Security, result))
    return false;
  const struct { const char* option; QString* field; int maxBytes; } texts[] = {
      {"pop3-user", &v.pop3Login, kLoginBytes},
      {"imap4-user", &v.imap4Login, kLoginBytes},
      {"folder", &v.imap4DestFolder, kFolderBytes},
  };
  // Options that were not given keep the profile's current value; the ones that were given are
  // checked before they are copied.
  for (const auto& t : texts) {
    const QString key = QLatin1String(t.option);
    if (!parsed.values.contains(key)) continue;
    if (!checkText(QStringLiteral("--") + key, parsed.values.value(key), t.maxBytes, false, result)) return false;
    *t.field = parsed.values.value(key);
  }
  // An interval of 0 is accepted; the timeout must be at least 1.
  const struct { const char* option; qint32* field; qint32 min; qint32 max; } numbers[] = {
      {"interval", &v.accountCheckInterval, 0, kMaxInterval},
      {"pop3-timeout", &v.pop3Timeout, 1, kMaxTimeout},
  };
  for (const auto& n : numbers) {
    const QString key = QLatin1String(n.option);
    if (!parsed.values.contains(key)) continue;
    const auto value = number(QStringLiteral("--") + key, parsed.values.value(key), n.min, n.max, result);
    if (!value) return false;
    *n.field = *value;
  }
  const struct { const char* option; qint32* field; } switches[] = {
      {"leave-on-server", &v.pop3LeaveMailOnServer},
      {"only-new", &v.pop3GetOnlyNew},
  };
  for (const auto& s : switches) {
    const QString key = QLatin1String(s.option);
    // On add, an absent flag means 0, so both switches are always set. On set, a switch changes
    // only when yes or no is given for it.
    if (adding) {
      *s.field = parsed.flags.contains(key) ? 1 : 0;
    } else if (parsed.values.contains(key)) {
      const auto on = yesNo(QStringLiteral("--") + key, parsed.values.value(key), result);
      if (!on) return false;
      *s.field = *on ? 1 : 0;
    }
  }
  // A new profile starts with id -1, active unless --disabled is given, and not deleted.
  if (adding) {
    v.accountId = -1;
    v.accountActive = parsed.flags.contains(QStringLiteral("disabled")) ? 0 : 1;
    v.accountDeleted = 0;
  }
  // The passwords come last, so they are enciphered only after every other value has passed.
  if (!applyPassword(request.pop3Password, QStringLiteral("POP3"), passPhrase, &v.pop3Pwd, result) ||
      !applyPassword(request.imap4Password, QStringLiteral("IMAP4"), passPhrase, &v.imap4Pwd, result))
    return false;
  *p = v;
  return true;
}

bool ReadProfilePasswords(const ParsedCommand& parsed, bool askMissing, CommandRequest& request, CommandResult& result) {
  // The entries are read in table order, POP3 then IMAP4. With both -stdin flags, the first line
  // of standard input is the POP3 password.
  const struct { const char* option; const char* what; std::optional<QByteArray>* target; } passwords[] = {
      {"pop3-password-stdin", "POP3", &request.pop3Password},
      {"imap4-password-stdin", "IMAP4", &request.imap4Password},
  };
  for (const auto& p : passwords) {
    const QString what = QLatin1String(p.what);
    const QString prompt = FormatText(_("%s password: "), {what});
    if (parsed.flags.contains(QLatin1String(p.option))) {
      *p.target = ReadPasswordLine(prompt);
      // A nullopt from ReadPasswordLine is reported as standard input ending before the password.
      if (!*p.target) {
        result.fail(FormatText(_("Standard input ended before the %s password."), {what}));
        return false;
      }
    }
  }
  // Without askMissing, passwords not given stay nullopt, which ApplyProfileOptions treats as
  // unchanged.
  if (!askMissing) return true;
  for (const auto& p : passwords) {
    // Only the passwords still missing after the standard input pass are asked for on the
    // terminal.
    if (*p.target) continue;
    const QString what = QLatin1String(p.what);
    QString error;
    *p.target = AskPassword(FormatText(_("%s password: "), {what}), &error);
    if (!*p.target) {
      // The message carries the reason from AskPassword and the option that would supply the
      // password instead, and is passed to fail with 2.
      result.fail(FormatText(_("There is no terminal to ask for the %s password (%s); give it with --%s."),
                             {what, error, QLatin1String(p.option)}),
                  2);
      return false;
    }
  }
  return true;
}

}  // namespace brivelo
