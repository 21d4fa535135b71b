/*
 * Parses PE32+ headers from bytes that may be truncated or damaged, and maps RVAs to the bytes the
 * file stores for them. parse checks each header against the file's length before reading it, caps
 * the data directories at what the optional header holds, and copies the section table.
 * stored_from is the one RVA lookup that file_offset, at_rva and string_at_rva all build on, so
 * each of them inherits its rule that only bytes present in the file are ever returned.
 */
#include "pe_image.h"

#include <algorithm>
#include <cstdio>

namespace onefile {
namespace {

constexpr uint16_t kDosMagic = 0x5A4D;         // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
// The DOS header field that holds the file offset of the "PE\0\0" signature.
constexpr uint64_t kDosNewHeaderField = 0x3C;
constexpr uint64_t kFileHeaderSize = 20;
constexpr uint64_t kOptionalHeaderFixedSize = 112;  // before the directories
constexpr uint64_t kSizeOfHeadersField = 60;
// NumberOfRvaAndSizes, the declared count of data directories.
constexpr uint64_t kDirectoryCountField = 108;
constexpr uint64_t kDataDirectorySize = 8;

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::optional<PeImage> PeImage::parse(ByteView file, std::string* error) {
  // u16le yields nothing on a file shorter than 2 bytes, and nothing never equals kDosMagic, so
  // empty files fail here.
  if (file.u16le(0) != kDosMagic) {
    *error = "no \"MZ\" header";
    return std::nullopt;
  }
  const std::optional<uint32_t> new_header = file.u32le(kDosNewHeaderField);
  // An offset past the end makes u32le yield nothing, which fails the comparison in the same way.
  if (!new_header || file.u32le(*new_header) != kPeSignature) {
    *error = "no PE signature";
    return std::nullopt;
  }
  // Computed in 64 bits so that an offset near 2^32 cannot wrap.
  const uint64_t file_header = uint64_t{*new_header} + 4;
  if (!file.contains(file_header, kFileHeaderSize)) {
    *error = "file header cut short";
    return std::nullopt;
  }
  PeImage image;
  image.file_ = file;
  // These reads lie inside the 20 bytes that contains() just checked.
  image.machine_ = *file.u16le(file_header);
  image.symbol_table_ = *file.u32le(file_header + 8);
  const uint16_t section_count = *file.u16le(file_header + 2);
  const uint16_t optional_size = *file.u16le(file_header + 16);
  image.characteristics_ = *file.u16le(file_header + 18);

  const uint64_t optional_header = file_header + kFileHeaderSize;
  // At least 112 bytes guarantees that the fixed fields read below, up to offset 108 + 4, are
  // present.
  if (optional_size < kOptionalHeaderFixedSize ||
      !file.contains(optional_header, optional_size)) {
    *error = "optional header missing or cut short";
    return std::nullopt;
  }
  const uint16_t magic = *file.u16le(optional_header);
  if (magic != kPe32PlusMagic) {
    *error = "optional header magic " + hex(magic) + " is not PE32+ (" +
             hex(kPe32PlusMagic) + ")";
    return std::nullopt;
  }
  image.optional_header_ = optional_header;
  image.image_base_ = *file.u64le(optional_header + 24);
  image.section_alignment_ = *file.u32le(optional_header + 32);
  image.file_alignment_ = *file.u32le(optional_header + 36);
  image.size_of_headers_ = *file.u32le(optional_header + kSizeOfHeadersField);
  const uint64_t declared = *file.u32le(optional_header + kDirectoryCountField);
  const uint64_t fitting =
      (optional_size - kOptionalHeaderFixedSize) / kDataDirectorySize;
  // The count is capped by the declaration, by what fits and by 16. For example, an optional_size
  // of 240 fits (240 - 112) / 8 = 16 entries, so a declared 100 reads 16.
  const uint64_t directory_count = std::min<uint64_t>({declared, fitting, 16});
  for (uint64_t i = 0; i < directory_count; i++) {
    const uint64_t at =
        optional_header + kOptionalHeaderFixedSize + i * kDataDirectorySize;
    image.directories_.push_back({*file.u32le(at), *file.u32le(at + 4)});
  }

  const uint64_t section_table = optional_header + optional_size;
  // Both factors are 64-bit here, so even 65535 sections times 40 bytes does not overflow.
  if (!file.contains(section_table, section_count * kSectionHeaderSize)) {
    *error = "section table runs past the end of the file";
    return std::nullopt;
  }
  for (uint64_t i = 0; i < section_count; i++) {
    const uint64_t at = section_table + i * kSectionHeaderSize;
    PeSection section;
    const ByteView name = *file.sub(at, 8);
    // The name field is 8 bytes, NUL-padded; a name of exactly 8 characters has no terminator.
    for (size_t c = 0; c < 8 && name.data()[c] != 0; c++) {
      section.name += static_cast<char>(name.data()[c]);
    }
    section.header_offset = at;
    section.characteristics = *file.u32le(at + 36);
    section.virtual_size = *file.u32le(at + 8);
    section.virtual_address = *file.u32le(at + 12);
    section.raw_size = *file.u32le(at + 16);
    section.raw_offset = *file.u32le(at + 20);
    image.sections_.push_back(section);
  }
  return image;
}

PeDataDirectory PeImage::directory(int index) const {
  // Negative and out-of-range indexes both yield an empty directory, so callers can test rva == 0
  // alone.
  if (index < 0 || static_cast<size_t>(index) >= directories_.size()) return {};
  return directories_[index];
}

std::optional<ByteView> PeImage::stored_from(uint64_t rva) const {
  // RVAs inside the headers are the same as file offsets. The view is cut at SizeOfHeaders or at
  // the file's end, whichever comes first.
  if (rva < size_of_headers_) {
    if (rva >= file_.size()) return std::nullopt;
    const uint64_t stored = std::min<uint64_t>(size_of_headers_, file_.size());
    return file_.sub(rva, stored - rva);
  }
  // The first section whose mapped range holds the RVA wins; sections that do not hold it are
  // skipped.
  for (const PeSection& section : sections_) {
    if (rva < section.virtual_address) continue;
    const uint64_t relative = rva - section.virtual_address;
    // Past VirtualSize the image holds nothing of the file; past the raw
    // size it holds zeros that the file does not store.
    const uint64_t mapped = section.mapped_size();
    if (relative >= mapped) continue;
    // For example, a virtual size of 0x100 with 0x200 raw bytes stores 0x100. With a virtual size
    // of 0x300, an offset in [0x200, 0x300) maps to unstored zeros and yields nothing.
    const uint64_t stored = std::min<uint64_t>(mapped, section.raw_size);
    if (relative >= stored || section.raw_offset >= file_.size()) {
      return std::nullopt;
    }
    const uint64_t offset = section.raw_offset + relative;
    // A truncated file may end inside the raw data. The view is cut there, and an RVA beyond that
    // point yields nothing.
    const uint64_t in_file = file_.size() - section.raw_offset;
    if (relative >= in_file) return std::nullopt;
    return file_.sub(offset, std::min(stored, in_file) - relative);
  }
  return std::nullopt;
}

std::optional<uint64_t> PeImage::file_offset(uint64_t rva,
                                             uint64_t length) const {
  const std::optional<ByteView> stored = stored_from(rva);
  // The whole range must lie within the stored run, not merely its first byte.
  if (!stored || length > stored->size()) return std::nullopt;
  return static_cast<uint64_t>(stored->data() - file_.data());
}

std::optional<ByteView> PeImage::at_rva(uint64_t rva, uint64_t length) const {
  const std::optional<ByteView> stored = stored_from(rva);
  if (!stored) return std::nullopt;
  // The stored run is cut to `length` by sub, and sub's result is returned as is.
  return stored->sub(0, length);
}

std::optional<std::string_view> PeImage::string_at_rva(
    uint64_t rva, size_t max_length) const {
  const std::optional<ByteView> stored = stored_from(rva);
  if (!stored) return std::nullopt;
  // Indexes up to max_length are scanned, so a terminator at index max_length is accepted. A
  // string longer than that, or a run that ends before any NUL, yields nothing.
  const size_t limit = std::min<size_t>(stored->size(), max_length + 1);
  for (size_t length = 0; length < limit; length++) {
    if (stored->data()[length] == 0) {
      return std::string_view(reinterpret_cast<const char*>(stored->data()),
                              length);
    }
  }
  return std::nullopt;
}

}  // namespace onefile
