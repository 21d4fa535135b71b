// Reads an archive's layout from untrusted bytes: every entry's name, size
// and data position, or the first fault and the offset where it was found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "byte_view.h"

namespace onefile {

struct ArchiveEntry {
  std::u16string name;
  uint64_t name_offset = 0;
  uint64_t size = 0;
  uint64_t data_offset = 0;
};

struct ArchiveFault {
  uint64_t offset = 0;
  std::string message;

  // "offset 15: size runs past the end of the archive"
  std::string describe() const;
};

struct ArchiveContents {
  // The entries read before any fault.
  std::vector<ArchiveEntry> entries;
  uint64_t total_data_bytes = 0;
  std::optional<ArchiveFault> fault;
};

// Checks the whole layout, front to back: header, entries, end marker and
// trailer. Names are read but not judged; see archive_verify.h.
ArchiveContents read_archive(ByteView archive);

}  // namespace onefile
