// The options that describe a profile on the command line (--pop3 HOST[:PORT],
// --folder F, ...), checked and applied to a profile before anything is stored.
#pragma once

#include "Commands.h"
#include "Profile.h"

namespace brivelo {

// The options of `profile add` (`adding`: yes/no settings are bare flags) or of
// `profile set` (they take yes or no).
QList<CommandOption> ProfileOptions(bool adding);

// Whether `profile add` got every option it needs; a usage error in *result if not.
bool CheckAddOptions(const ParsedCommand& parsed, CommandResult* result);

// Applies the options and the passwords to *profile, enciphering the passwords with
// `passPhrase`; false with the message in *result when a value is refused.
bool ApplyProfileOptions(const ParsedCommand& parsed, const CommandRequest& request, bool adding,
                         const QByteArray& passPhrase, Profile* profile, CommandResult* result);

// Reads the passwords the options ask for: a line of standard input for each
// --...-password-stdin (POP3's first), and, when `askMissing`, a question on the
// terminal for each password not given so.
bool ReadProfilePasswords(const ParsedCommand& parsed, bool askMissing, CommandRequest& request,
                          CommandResult& result);

}  // namespace brivelo
