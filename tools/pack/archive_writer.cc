#include "archive_writer.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>

#include "archive_format.h"
#include "file_io.h"
#include "utf.h"

namespace onefile {
namespace {

constexpr size_t kCopyBufferSize = 1 << 20;

std::string unique_tag() {
  const auto ticks =
      std::chrono::high_resolution_clock::now().time_since_epoch().count();
  return std::to_string(static_cast<unsigned long long>(ticks));
}

// Copies exactly `file.size` bytes; a file that changed size since it was
// scanned would leave the archive inconsistent, so that is an error too.
bool copy_file_data(const PackFile& file, ArchiveWriter& writer,
                    std::vector<char>& buffer, Progress& progress,
                    std::string* error) {
  const std::string shown = "\"" + display_utf16(file.name) + "\"";
  errno = 0;
  std::ifstream in(file.source, std::ios::binary);
  if (!in) {
    *error = shown + " cannot be read: " + last_system_error();
    return false;
  }
  uint64_t left = file.size;
  while (left > 0) {
    const size_t chunk =
        left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
    in.read(buffer.data(), static_cast<std::streamsize>(chunk));
    const size_t got = static_cast<size_t>(in.gcount());
    if (got != chunk) {
      *error = in.eof() ? shown + " became shorter while it was being packed"
                        : shown + " cannot be read: " + last_system_error();
      return false;
    }
    writer.write_data(buffer.data(), chunk);
    left -= chunk;
    progress.add(0, chunk);
  }
  if (in.peek() != std::ifstream::traits_type::eof()) {
    *error = shown + " grew while it was being packed";
    return false;
  }
  return true;
}

}  // namespace

ArchiveWriter::ArchiveWriter(std::ostream& out) : out_(out) {
  put(std::string_view(kArchiveHeader, sizeof kArchiveHeader));
}

void ArchiveWriter::begin_entry(std::u16string_view name, uint64_t size) {
  put(encode_entry_head(name, size));
}

void ArchiveWriter::write_data(const char* bytes, size_t length) {
  put(std::string_view(bytes, length));
}

void ArchiveWriter::finish() { put(encode_archive_end(offset_)); }

void ArchiveWriter::put(std::string_view bytes) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  offset_ += bytes.size();
}

fs::path partial_output_path(const fs::path& output, std::string_view tag) {
  fs::path partial = output;
  partial += ".partial-";
  partial += std::string(tag);
  return partial;
}

bool write_archive_file(const std::vector<PackFile>& files,
                        const fs::path& output, Progress& progress,
                        std::string* error) {
  const fs::path partial = partial_output_path(output, unique_tag());
  const std::string shown_output = display_path(output);
  bool written = false;
  {
    errno = 0;
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) {
      *error =
          "cannot create " + display_path(partial) + ": " + last_system_error();
      return false;
    }
    std::vector<char> buffer(kCopyBufferSize);
    ArchiveWriter writer(out);
    written = true;
    for (const PackFile& file : files) {
      writer.begin_entry(file.name, file.size);
      if (!copy_file_data(file, writer, buffer, progress, error)) {
        written = false;
        break;
      }
      progress.add(1, 0);
      if (!out) break;
    }
    if (written) {
      writer.finish();
      out.close();
    }
    if (written && !out) {
      *error =
          "cannot write " + display_path(partial) + ": " + last_system_error();
      written = false;
    }
  }
  std::error_code code;
  if (written) {
    fs::rename(partial, output, code);
    if (code) {
      *error = "cannot rename " + display_path(partial) + " to " +
               shown_output + ": " + code.message();
      written = false;
    }
  }
  if (!written) fs::remove(partial, code);
  return written;
}

}  // namespace onefile
