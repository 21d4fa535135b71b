// The command line: subcommand, arguments and help texts.
#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace onefile {

// Runs one command line: `args` are the arguments after the program name, in
// UTF-8. Returns the exit code.
int run_command_line(const std::vector<std::string>& args, Console& console);

}  // namespace onefile
