// The archive the launcher unpacks; onefile_format.h describes it and holds
// its fixed values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "onefile_format.h"

namespace onefile {

inline constexpr char kArchiveHeader[] = {ONEFILE_ARCHIVE_HEADER_BYTES};
inline constexpr uint64_t kHeaderSize = ONEFILE_ARCHIVE_HEADER_SIZE;
inline constexpr uint64_t kSizeFieldSize = ONEFILE_ENTRY_SIZE_FIELD_SIZE;
inline constexpr uint64_t kEndMarkerSize = ONEFILE_END_MARKER_SIZE;
inline constexpr uint64_t kTrailerSize = ONEFILE_TRAILER_SIZE;

inline constexpr uint32_t kResourceTypeRcdata = ONEFILE_ARCHIVE_RESOURCE_TYPE;
inline constexpr uint32_t kArchiveResourceId = ONEFILE_ARCHIVE_RESOURCE_ID;

void append_u16le(std::string& out, uint16_t value);
void append_u64le(std::string& out, uint64_t value);

// The bytes of an entry before its data: name, terminator and size.
std::string encode_entry_head(std::u16string_view name, uint64_t size);

// End marker and trailer, for an archive whose entries end at `offset`.
std::string encode_archive_end(uint64_t offset);

}  // namespace onefile
