/*
 * Encodes the archive's pieces as little-endian bytes: entry heads (name units, a zero terminator,
 * an 8-byte size) and the archive's end.
 */
#include "archive_format.h"

namespace onefile {

void append_u16le(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void append_u64le(std::string& out, uint64_t value) {
  for (int i = 0; i < 8; i++)
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string encode_entry_head(std::u16string_view name, uint64_t size) {
  std::string out;
  // The name's terminator is as wide as the end marker.
  out.reserve(2 * name.size() + kEndMarkerSize + kSizeFieldSize);
  for (char16_t unit : name) append_u16le(out, unit);
  append_u16le(out, 0);
  append_u64le(out, size);
  return out;
}

std::string encode_archive_end(uint64_t offset) {
  std::string out;
  append_u16le(out, 0);
  out += '\0';
  // The number points at its own position: entries ending at 27 give 27 + 2 + 1 = 30.
  append_u64le(out, offset + kEndMarkerSize + 1);
  return out;
}

}  // namespace onefile
