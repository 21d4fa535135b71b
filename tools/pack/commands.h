// The subcommands, each returning the process's exit code. Results go to
// `out`, errors to `err`; the progress display, when enabled, to `err`.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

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
             const fs::path& output, Console& console,
             const std::vector<std::string>& allowed_missing_dlls = {});

struct ExeOptions {
  fs::path folder;
  std::string main_module;
  fs::path output;
  // The ready launcher; by default the one installed beside this program.
  std::optional<fs::path> launcher;
  bool cached = false;   // the default launcher of the cached mode
  bool replace = false;  // a launcher that carries an archive already
  std::optional<fs::path> icon;
  // UTF-8 texts; the version as "a.b.c.d".
  std::optional<std::string> company;
  std::optional<std::string> product;
  std::optional<std::string> version;
  std::optional<std::string> original_filename;
  std::vector<std::string> allowed_missing_dlls;
};

int run_exe(const ExeOptions& options, Console& console);
int run_list(const fs::path& file, Console& console);
int run_verify(const fs::path& file, Console& console);
int run_extract(const fs::path& file, const fs::path& folder, Console& console);

// The prefix of every error line.
inline constexpr char kToolName[] = "onefile-pack";

}  // namespace onefile
