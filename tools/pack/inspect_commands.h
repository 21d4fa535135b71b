// Shared by list, verify and extract: reading the input file and finding the
// archive in it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "archive_source.h"
#include "commands.h"

namespace onefile {

struct LoadedArchive {
  std::vector<uint8_t> file_bytes;
  ArchiveSource source;
};

// Reads `file` and locates its archive; prints the reason and returns nothing
// on failure.
std::optional<LoadedArchive> load_archive(const fs::path& file,
                                          Console& console);

// The error line for a fault at an archive offset, saying where the archive
// starts when it sits inside an executable.
std::string describe_fault(const fs::path& file, const ArchiveSource& source,
                           const std::string& fault);

}  // namespace onefile
