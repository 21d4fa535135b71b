// The subcommands, each returning the process's exit code. Results go to
// `out`, errors to `err`; the progress display, when enabled, to `err`.
#pragma once

#include <ostream>
#include <string>

#include "host_path.h"

namespace onefile {

enum ExitCode {
  kExitSuccess = 0,
  kExitFailure = 1,  // refused, damaged or unreadable input, failed output
  kExitUsage = 2,    // the command line itself is wrong
};

struct Console {
  std::ostream& out;
  std::ostream& err;
  bool show_progress = false;
};

int run_pack(const fs::path& folder, const std::string& main_module,
             const fs::path& output, Console& console);
int run_list(const fs::path& file, Console& console);
int run_verify(const fs::path& file, Console& console);
int run_extract(const fs::path& file, const fs::path& folder, Console& console);

// The prefix of every error line.
inline constexpr char kToolName[] = "onefile-pack";

}  // namespace onefile
