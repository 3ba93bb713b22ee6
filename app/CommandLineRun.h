// A command given on the command line (brivelo profile ..., brivelo check): handed to
// the running copy when there is one, else run here on the database opened for it. The
// program never has two processes on the database.
#pragma once

namespace brivelo {

int RunCommandLine(int argc, char** argv);

}  // namespace brivelo
