// The requests a command-line user makes of any program: --help and --version. They are
// answered on standard output before anything of the desktop program exists: no guard,
// no window, no database.
#pragma once

#include <optional>

namespace brivelo {

// The exit code when the arguments asked for help or the version (and the answer was
// printed), nothing when the program should start as usual. Every other argument is left
// to the toolkit, as before.
std::optional<int> AnswerCommandLine(int argc, char** argv);

}  // namespace brivelo
