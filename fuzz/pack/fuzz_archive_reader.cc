// Feeds arbitrary bytes to the archive reader and the name checks, and
// checks what they claim about the bytes.
#include <cstdlib>

#include "archive_verify.h"
#include "utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const onefile::ByteView bytes(data, size);
  const onefile::ArchiveContents contents = onefile::verify_archive(bytes);
  uint64_t total = 0;
  for (const onefile::ArchiveEntry& entry : contents.entries) {
    if (!bytes.contains(entry.data_offset, entry.size)) std::abort();
    if (entry.name.empty() || entry.name_offset >= entry.data_offset) {
      std::abort();
    }
    // Touch the claimed data at both ends so the sanitizer sees any lie.
    if (entry.size > 0) {
      volatile uint8_t first = data[entry.data_offset];
      volatile uint8_t last = data[entry.data_offset + entry.size - 1];
      (void)first;
      (void)last;
    }
    total += entry.size;
    (void)onefile::display_utf16(entry.name);
  }
  if (total != contents.total_data_bytes) std::abort();
  if (contents.fault && contents.fault->offset > size) std::abort();
  if (!contents.fault && contents.entries.empty()) std::abort();
  return 0;
}
