#pragma once
// The command line for scripts: --list, --extract and --test run on the terminal, without a
// display and without any window object, and answer with an exit code (0 everything succeeded,
// 1 something failed, 2 bad usage). They drive the libraries through TArcDll exactly as the
// window does: the kind from the table, the same commands, progress and cancel.
#include <optional>
#include <string>

namespace script {

// The lines --help shows for the script commands.
std::string HelpText();

// Whether argv[1] is one of the script commands.
bool Named(int argc, char** argv);

// When argv[1] is one of the script commands, runs it and gives the exit code; otherwise nothing
// is done and nullopt comes back, so the window starts.
std::optional<int> Run(int argc, char** argv);

}  // namespace script
