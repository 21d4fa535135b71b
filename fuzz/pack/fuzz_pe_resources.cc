// Feeds arbitrary bytes to the PE readers: the archive lookup through the
// resource directory, and the main module check through the export table.
#include <cstdlib>

#include "archive_reader.h"
#include "archive_source.h"
#include "main_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const onefile::ByteView bytes(data, size);
  std::string error;
  const std::optional<onefile::ArchiveSource> source =
      onefile::locate_archive(bytes, &error);
  if (source) {
    const onefile::ByteView archive = source->archive;
    if (archive.size() > 0) {
      if (archive.data() < data ||
          archive.data() + archive.size() > data + size ||
          archive.data() != data + source->file_offset) {
        std::abort();
      }
      volatile uint8_t last = archive.data()[archive.size() - 1];
      (void)last;
    }
    (void)onefile::read_archive(archive);
  } else if (error.empty()) {
    std::abort();
  }
  (void)onefile::main_module_fault(bytes);
  return 0;
}
