// Writes archives: an entry-by-entry writer over any stream, and the writer
// that streams each packed file through a fixed buffer into it (see
// output_file.h for how the output file itself is written).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host_path.h"
#include "progress.h"

namespace onefile {

// One file to pack: its archive name and where its bytes come from.
struct PackFile {
  std::u16string name;
  fs::path source;
  uint64_t size = 0;
};

class ArchiveWriter {
 public:
  // Writes the header at once.
  explicit ArchiveWriter(std::ostream& out);

  // Name and size; exactly `size` bytes of data must follow.
  void begin_entry(std::u16string_view name, uint64_t size);
  void write_data(const char* bytes, size_t length);
  // End marker and trailer.
  void finish();

  uint64_t offset() const { return offset_; }

 private:
  void put(std::string_view bytes);

  std::ostream& out_;
  uint64_t offset_ = 0;
};

// Writes `files`, in order, as an archive to `out`. On failure returns
// false and says why in `error`, naming the file.
bool write_archive(const std::vector<PackFile>& files, std::ostream& out,
                   Progress& progress, std::string* error);

// Writes `files`, in order, as the archive `output`. On failure returns false,
// says why in `error` (naming the file) and leaves `output` as it was.
bool write_archive_file(const std::vector<PackFile>& files,
                        const fs::path& output, Progress& progress,
                        std::string* error);

// The archive's size in bytes, from the files' names and sizes.
uint64_t archive_size(const std::vector<PackFile>& files);

}  // namespace onefile
