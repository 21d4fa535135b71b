// The archive the launcher unpacks, all little-endian and unaligned:
//
//   "QZX"                          header, 3 bytes
//   entries, one after another:
//     name  UTF-16 units, then one unit 0 (relative path, '\' separated)
//     size  u64
//     data  `size` bytes
//   end marker                     one unit 0 where the next name would begin
//   trailer                        one byte 0, then a u64 equal to its own
//                                  offset; the archive ends after it
//
// The first entry is the main module. Executables carry the archive as
// resource RT_RCDATA 27.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace onefile {

inline constexpr char kArchiveHeader[] = {'Q', 'Z', 'X'};
inline constexpr uint64_t kHeaderSize = 3;
inline constexpr uint64_t kSizeFieldSize = 8;
inline constexpr uint64_t kEndMarkerSize = 2;
inline constexpr uint64_t kTrailerSize = 9;

inline constexpr uint32_t kResourceTypeRcdata = 10;
inline constexpr uint32_t kArchiveResourceId = 27;

void append_u16le(std::string& out, uint16_t value);
void append_u64le(std::string& out, uint64_t value);

// The bytes of an entry before its data: name, terminator and size.
std::string encode_entry_head(std::u16string_view name, uint64_t size);

// End marker and trailer, for an archive whose entries end at `offset`.
std::string encode_archive_end(uint64_t offset);

}  // namespace onefile
