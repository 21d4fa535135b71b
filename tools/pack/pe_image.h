// The headers of a PE32+ image read from untrusted bytes, and the mapping
// from the image's virtual addresses (RVAs) to bytes stored in the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_view.h"

namespace onefile {

inline constexpr uint16_t kMachineAmd64 = 0x8664;
inline constexpr uint16_t kPe32PlusMagic = 0x20B;
inline constexpr uint16_t kImageFileDll = 0x2000;
inline constexpr int kExportDirectory = 0;
inline constexpr int kImportDirectory = 1;
inline constexpr int kResourceDirectory = 2;
inline constexpr int kSecurityDirectory = 4;
inline constexpr int kBaseRelocationDirectory = 5;
inline constexpr int kDelayImportDirectory = 13;

// Offsets of the fields this tool rewrites, from the optional header's start.
inline constexpr uint64_t kSizeOfInitializedDataField = 8;
inline constexpr uint64_t kSizeOfImageField = 56;
inline constexpr uint64_t kCheckSumField = 64;
inline constexpr uint64_t kDataDirectoriesField = 112;
// A section header's size, and a section flag.
inline constexpr uint64_t kSectionHeaderSize = 40;
inline constexpr uint32_t kSectionInitializedData = 0x40;

struct PeSection {
  std::string name;  // up to 8 characters
  uint32_t virtual_address = 0;
  uint32_t virtual_size = 0;
  uint32_t raw_offset = 0;
  uint32_t raw_size = 0;
  uint32_t characteristics = 0;
  uint64_t header_offset = 0;  // of its section header in the file

  // How much of the image the section spans: its virtual size, or its raw
  // size when the virtual size is 0, as the loader takes it.
  uint64_t mapped_size() const {
    return virtual_size != 0 ? virtual_size : raw_size;
  }
};

struct PeDataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

class PeImage {
 public:
  // Reads DOS, file and optional headers and the section table; on failure
  // returns nothing and says why in `error`. Only PE32+ images are read.
  static std::optional<PeImage> parse(ByteView file, std::string* error);

  uint16_t machine() const { return machine_; }
  bool is_dll() const { return (characteristics_ & kImageFileDll) != 0; }
  // An empty directory (RVA 0) when the image does not have it.
  PeDataDirectory directory(int index) const;
  size_t directory_count() const { return directories_.size(); }

  uint64_t optional_header_offset() const { return optional_header_; }
  uint64_t image_base() const { return image_base_; }
  uint32_t section_alignment() const { return section_alignment_; }
  uint32_t file_alignment() const { return file_alignment_; }
  uint32_t size_of_headers() const { return size_of_headers_; }
  uint32_t symbol_table_offset() const { return symbol_table_; }
  const std::vector<PeSection>& sections() const { return sections_; }
  ByteView file() const { return file_; }

  // Where the bytes at [rva, rva + length) are stored in the file, when they
  // all are, in the headers or in one section's raw data.
  std::optional<uint64_t> file_offset(uint64_t rva, uint64_t length) const;
  std::optional<ByteView> at_rva(uint64_t rva, uint64_t length) const;
  // A zero-terminated string of at most `max_length` characters.
  std::optional<std::string_view> string_at_rva(uint64_t rva,
                                                size_t max_length) const;

 private:
  // The file's bytes from `rva` to the end of what is stored there.
  std::optional<ByteView> stored_from(uint64_t rva) const;

  ByteView file_;
  uint16_t machine_ = 0;
  uint16_t characteristics_ = 0;
  uint64_t optional_header_ = 0;
  uint64_t image_base_ = 0;
  uint32_t section_alignment_ = 0;
  uint32_t file_alignment_ = 0;
  uint32_t size_of_headers_ = 0;
  uint32_t symbol_table_ = 0;
  std::vector<PeDataDirectory> directories_;
  std::vector<PeSection> sections_;
};

}  // namespace onefile
