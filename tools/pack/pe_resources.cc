/*
 * Finds one resource by numeric type and id by walking the three levels of the resource directory
 * from its root. find_entry reads one directory's header and entry array and returns a matching
 * entry's offset field. find_resource chains three such calls: type, then id, then the first
 * language. It requires the subdirectory bit on the first two results and a clear bit on the last,
 * then turns the data entry into a byte view and a file offset.
 */
#include "pe_resources.h"

namespace onefile {
namespace {

constexpr uint64_t kDirectoryHeaderSize = 16;
constexpr uint64_t kDirectoryEntrySize = 8;
constexpr uint64_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;

// Every directory and data-entry offset in the tree is relative to root_rva.
struct Level {
  const PeImage& image;
  uint64_t root_rva;
};

// The entry's "offset to data" field, or nothing. `id` empty takes the first
// entry, named or numbered; otherwise only numbered entries match.
std::optional<uint32_t> find_entry(const Level& level, uint32_t directory,
                                   std::optional<uint32_t> id) {
  const uint64_t at = level.root_rva + directory;
  const std::optional<ByteView> header =
      level.image.at_rva(at, kDirectoryHeaderSize);
  if (!header) return std::nullopt;
  // The named count sits at header offset 12 and the numbered count at 14; named entries come
  // first in the array.
  const uint64_t named = *header->u16le(12);
  const uint64_t numbered = *header->u16le(14);
  const std::optional<ByteView> entries = level.image.at_rva(
      at + kDirectoryHeaderSize, (named + numbered) * kDirectoryEntrySize);
  if (!entries) return std::nullopt;
  // A numeric search skips the named entries; for example, with named 2 and numbered 3 it checks
  // indices 2 to 4.
  for (uint64_t i = id ? named : 0; i < named + numbered; i++) {
    const uint32_t name = *entries->u32le(i * kDirectoryEntrySize);
    if (!id || ((name & kHighBit) == 0 && name == *id)) {
      return *entries->u32le(i * kDirectoryEntrySize + 4);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<FoundResource> find_resource(const PeImage& image, uint32_t type,
                                           uint32_t id, std::string* error) {
  const PeDataDirectory directory = image.directory(kResourceDirectory);
  if (directory.rva == 0) {
    *error = "has no resources";
    return std::nullopt;
  }
  const Level level{image, directory.rva};
  const std::string what =
      "resource type " + std::to_string(type) + " id " + std::to_string(id);
  // Type, then id, then language; the first two lead to subdirectories.
  std::optional<uint32_t> entry = find_entry(level, 0, type);
  // The high bit marks a subdirectory; with no match, or with data where a directory belongs, the
  // entry is cleared so the missing-resource message follows.
  if (entry && (*entry & kHighBit)) {
    entry = find_entry(level, *entry & ~kHighBit, id);
  } else {
    entry.reset();
  }
  if (entry && (*entry & kHighBit)) {
    entry = find_entry(level, *entry & ~kHighBit, std::nullopt);
  } else {
    entry.reset();
  }
  // After the language level a set high bit means another directory where a data entry belongs, so
  // it is reported as missing too.
  if (!entry || (*entry & kHighBit)) {
    *error = "has no " + what;
    return std::nullopt;
  }
  const std::optional<ByteView> data_entry =
      image.at_rva(level.root_rva + *entry, kDataEntrySize);
  if (!data_entry) {
    *error = "has a damaged resource directory";
    return std::nullopt;
  }
  const uint32_t data_rva = *data_entry->u32le(0);
  const uint32_t data_size = *data_entry->u32le(4);
  // Only an RVA and size that file_offset can map into the stored file give a result.
  const std::optional<uint64_t> offset = image.file_offset(data_rva, data_size);
  if (!offset) {
    *error = "has " + what + " outside the file's stored bytes";
    return std::nullopt;
  }
  // The view is taken after file_offset has accepted the same RVA and size.
  return FoundResource{*image.at_rva(data_rva, data_size), *offset};
}

}  // namespace onefile
