/*
 * Turns a list of files into archive bytes. ArchiveWriter appends the header on construction. For
 * each entry it then writes a head from begin_entry, followed by exactly that many data bytes, and
 * finish adds the end marker and trailer; every byte is counted in offset_. write_archive drives
 * it, copying each file through one reused buffer, and write_archive_file runs that inside
 * write_output_file. archive_size predicts the total from names and sizes alone.
 */
#include "archive_writer.h"

#include <cerrno>
#include <fstream>
#include <memory>

#include "archive_format.h"
#include "file_io.h"
#include "output_file.h"
#include "utf.h"

namespace onefile {
namespace {

// 1 MiB. One buffer of this size is allocated per write_archive call and reused for every file.
constexpr size_t kCopyBufferSize = 1 << 20;

// Copies exactly `file.size` bytes; a file that changed size since it was
// scanned would leave the archive inconsistent, so that is an error too.
bool copy_file_data(const PackFile& file, ArchiveWriter& writer,
                    std::vector<char>& buffer, Progress& progress,
                    std::string* error) {
  const std::string shown = "\"" + display_utf16(file.name) + "\"";
  // Cleared so that last_system_error reports a failure of this open rather than an older one.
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
    // A short read either hit end of file, meaning the file shrank below its scanned size, or
    // failed outright.
    if (got != chunk) {
      *error = in.eof() ? shown + " became shorter while it was being packed"
                        : shown + " cannot be read: " + last_system_error();
      return false;
    }
    writer.write_data(buffer.data(), chunk);
    left -= chunk;
    progress.add(0, chunk);
  }
  // All of file.size has been copied, so one more available byte means the file is now longer than
  // its recorded size.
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

// Passes the current offset, which is the byte where the end marker starts, to encode_archive_end.
void ArchiveWriter::finish() { put(encode_archive_end(offset_)); }

void ArchiveWriter::put(std::string_view bytes) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Counts bytes handed to the stream even when the write fails; write_archive checks the stream
  // state instead.
  offset_ += bytes.size();
}

bool write_archive(const std::vector<PackFile>& files, std::ostream& out,
                   Progress& progress, std::string* error) {
  std::vector<char> buffer(kCopyBufferSize);
  ArchiveWriter writer(out);
  for (const PackFile& file : files) {
    writer.begin_entry(file.name, file.size);
    if (!copy_file_data(file, writer, buffer, progress, error)) return false;
    progress.add(1, 0);
    // Stops at the first stream failure and skips finish, so the error below is reported rather
    // than a finished archive.
    if (!out) break;
  }
  if (out) writer.finish();
  if (!out) {
    *error = "cannot write the archive: " + last_system_error();
    return false;
  }
  return true;
}

bool write_archive_file(const std::vector<PackFile>& files,
                        const fs::path& output, Progress& progress,
                        std::string* error) {
  return write_output_file(
      output,
      [&](std::ostream& out, std::string* why) {
        return write_archive(files, out, progress, why);
      },
      error);
}

uint64_t archive_size(const std::vector<PackFile>& files) {
  // Example: one entry "m.dll" of 4 bytes adds 2 * 6 + 8 + 4 = 24, which gives the 38 bytes in all
  // that the writer test expects for it.
  uint64_t size = kHeaderSize + kEndMarkerSize + kTrailerSize;
  for (const PackFile& file : files) {
    size += 2 * (file.name.size() + 1) + kSizeFieldSize + file.size;
  }
  return size;
}

}  // namespace onefile
