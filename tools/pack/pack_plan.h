// Everything pack decides before it writes a byte: the files in archive
// order with the main module first, and every reason to refuse.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive_writer.h"
#include "host_path.h"

namespace onefile {

// The most an archive can hold: the launcher finds it as a resource, whose
// size is a 32-bit number.
inline constexpr uint64_t kLargestArchive = 0xFFFFFFFFu;

struct PackPlan {
  std::vector<PackFile> files;
  std::vector<std::string> problems;
  // Accepted, but worth saying (a missing DLL that the command line allows).
  std::vector<std::string> warnings;
  uint64_t total_bytes = 0;
  uint64_t archive_bytes = 0;
};

// `main_module` is relative to `folder`, with '/' or '\' between folder
// names. The plan is refused (problems not empty) when the folder has files
// that cannot be packed, when the main module is missing, is not a 64-bit
// DLL or does not export run_code (or only forwards it), when a DLL that it
// or another carried DLL imports is neither carried nor provided by Windows
// (unless `allowed_missing_dlls` names it; see dll_check.h), when the
// archive would pass kLargestArchive, or when `output` lies inside the
// folder.
PackPlan plan_pack(const fs::path& folder, std::string_view main_module,
                   const fs::path& output,
                   const std::vector<std::string>& allowed_missing_dlls = {});

// Prints the plan's warnings and problems to `console.err`; false when the
// plan is refused.
struct Console;
bool report_plan(const PackPlan& plan, Console& console);

// The archive name `main_module` stands for: components joined by
// backslashes, "." and empty components dropped. Nothing when it is absolute,
// leads out with "..", or is not valid UTF-8.
std::optional<std::u16string> main_module_archive_name(
    std::string_view main_module);

}  // namespace onefile
