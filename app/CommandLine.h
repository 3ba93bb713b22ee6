// The program's command line: --help and --version, answered before anything of the
// desktop program exists (no guard, no window, no database); and which way the program
// starts: its window, the service with no window (--headless), or a command.
#pragma once

#include <optional>

namespace brivelo {

// The exit code when the arguments asked for help or the version (and the answer was
// printed), or were wrong in a way no start can mend; nothing when the program should
// start. Arguments of the window not known here are left to the toolkit, as before.
std::optional<int> AnswerCommandLine(int argc, char** argv);

enum class StartMode { Window, Headless, Command };
StartMode StartModeOf(int argc, char** argv);

}  // namespace brivelo
