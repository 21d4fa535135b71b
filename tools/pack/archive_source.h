// Finds the archive in a file given to list, verify or extract: the file is
// either the archive itself or an executable carrying it as a resource.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "byte_view.h"

namespace onefile {

struct ArchiveSource {
  ByteView archive;
  bool in_executable = false;
  // Where the archive starts in the file.
  uint64_t file_offset = 0;
};

// A file starting with "MZ" is read as a PE32+ executable and its resource
// RT_RCDATA 27 is the archive; any other file is taken whole. Nothing, with
// the reason in `error`, when an executable has no readable archive.
std::optional<ArchiveSource> locate_archive(ByteView file, std::string* error);

}  // namespace onefile
