/*
 * Walks archive bytes front to back: the header, then one entry after another until an empty name
 * marks the end, then the trailer. read_name reads a zero-terminated UTF-16 name and returns an
 * empty one for the end marker. read_archive reads each size field and checks that the data fits.
 * check_trailer checks what follows the end marker. Reading stops at the first fault, which
 * carries the offset where the faulty piece starts, and entries already read stay in the result.
 */
#include "archive_reader.h"

#include "archive_format.h"
#include "name_rules.h"

namespace onefile {
namespace {

// A name, or the end marker when it comes back empty.
struct NameRead {
  std::u16string name;
  uint64_t next_offset = 0;
  std::optional<ArchiveFault> fault;
};

NameRead read_name(ByteView archive, uint64_t start) {
  NameRead read;
  const uint64_t left = archive.size() - start;
  // A trailer right after the last entry: the end marker was left out.
  if (left == kTrailerSize && archive.u8(start) == 0 &&
      archive.u16le(start) != 0) {
    read.fault = ArchiveFault{start, "end marker missing before the trailer"};
    return read;
  }
  // Fewer than two bytes cannot hold even the end marker.
  if (left < 2) {
    read.fault = ArchiveFault{
        start, "archive ends where the next name or the end marker belongs"};
    return read;
  }
  uint64_t at = start;
  for (;;) {
    const std::optional<uint16_t> unit = archive.u16le(at);
    if (!unit) {
      read.fault = ArchiveFault{
          start, "name runs past the end of the archive without a terminator"};
      return read;
    }
    at += 2;
    if (*unit == 0) break;
    // Checked before appending, so a name of exactly kMaxNameUnits units passes and one more unit
    // is the fault.
    if (read.name.size() == kMaxNameUnits) {
      read.fault = ArchiveFault{start, "name is longer than " +
                                           std::to_string(kMaxNameUnits) +
                                           " UTF-16 units"};
      return read;
    }
    read.name += static_cast<char16_t>(*unit);
  }
  // Past the terminator: where the size field, or after an end marker the trailer, starts.
  read.next_offset = at;
  return read;
}

std::optional<ArchiveFault> check_trailer(ByteView archive, uint64_t start) {
  const uint64_t left = archive.size() - start;
  if (left == 0) return ArchiveFault{start, "trailer missing"};
  if (left < kTrailerSize) {
    return ArchiveFault{start, "trailer cut short: " + std::to_string(left) +
                                   " of " + std::to_string(kTrailerSize) +
                                   " bytes"};
  }
  if (archive.u8(start) != 0) {
    return ArchiveFault{start, "trailer does not start with a zero byte"};
  }
  const uint64_t number_offset = start + 1;
  // The dereference has its bytes: at least kTrailerSize remain from start, which covers the zero
  // byte and the eight after it.
  const uint64_t number = *archive.u64le(number_offset);
  if (number != number_offset) {
    return ArchiveFault{number_offset,
                        "trailer offset is " + std::to_string(number) +
                            ", expected " + std::to_string(number_offset)};
  }
  if (left > kTrailerSize) {
    return ArchiveFault{start + kTrailerSize,
                        std::to_string(left - kTrailerSize) +
                            " bytes of trailing data after the trailer"};
  }
  return std::nullopt;
}

}  // namespace

std::string ArchiveFault::describe() const {
  return "offset " + std::to_string(offset) + ": " + message;
}

ArchiveContents read_archive(ByteView archive) {
  ArchiveContents contents;
  // Compared byte by byte with kArchiveHeader; the tests' empty and two-byte files fail here at
  // offset 0.
  for (uint64_t i = 0; i < kHeaderSize; i++) {
    if (archive.u8(i) != static_cast<uint8_t>(kArchiveHeader[i])) {
      contents.fault = ArchiveFault{0, "bad header: not \"QZX\""};
      return contents;
    }
  }
  uint64_t at = kHeaderSize;
  for (;;) {
    NameRead name = read_name(archive, at);
    if (name.fault) {
      contents.fault = name.fault;
      return contents;
    }
    if (name.name.empty()) {
      // An end marker right after the header is a fault at the marker's own offset, even if a
      // valid trailer follows.
      if (contents.entries.empty()) {
        contents.fault = ArchiveFault{at, "the archive holds no files"};
      } else {
        contents.fault = check_trailer(archive, name.next_offset);
      }
      return contents;
    }
    ArchiveEntry entry;
    entry.name = std::move(name.name);
    entry.name_offset = at;
    const uint64_t size_offset = name.next_offset;
    const std::optional<uint64_t> size = archive.u64le(size_offset);
    if (!size) {
      contents.fault = ArchiveFault{
          size_offset, "size field runs past the end of the archive"};
      return contents;
    }
    entry.size = *size;
    entry.data_offset = size_offset + kSizeFieldSize;
    // contains judges offset and size together; the tests expect a size of UINT64_MAX, whose end
    // would wrap past zero, to be refused here.
    if (!archive.contains(entry.data_offset, entry.size)) {
      contents.fault = ArchiveFault{
          size_offset, "size runs past the end of the archive (size " +
                           std::to_string(entry.size) + ", " +
                           std::to_string(archive.size() - entry.data_offset) +
                           " bytes left)"};
      return contents;
    }
    // The next name starts right after this entry's data.
    at = entry.data_offset + entry.size;
    contents.total_data_bytes += entry.size;
    contents.entries.push_back(std::move(entry));
  }
}

}  // namespace onefile
