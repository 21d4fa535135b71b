/*
 * Builds archive bytes as the header, then each entry's head followed by its data, then an end
 * record given the length written so far.
 */
#include "test_support/archive_bytes.h"

#include "archive_format.h"

namespace onefile::test_support {

std::string archive_of(const Entries& entries) {
  std::string bytes(kArchiveHeader, sizeof kArchiveHeader);
  for (const auto& [name, data] : entries) {
    bytes += encode_entry_head(name, data.size());
    bytes += data;
  }
  return bytes + encode_archive_end(bytes.size());
}

}  // namespace onefile::test_support
