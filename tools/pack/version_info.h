// The version resource (RT_VERSION): VS_VERSIONINFO with its fixed file
// information, the string table of StringFileInfo and the Translation of
// VarFileInfo. Written in the layout the resource compiler gives, so that a
// launcher's own resource reads back byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_view.h"

namespace onefile {

using VersionNumber = std::array<uint16_t, 4>;

struct VersionInfo {
  VersionNumber file_version{};
  VersionNumber product_version{};
  uint32_t flags_mask = 0x3F;
  uint32_t flags = 0;
  uint32_t os = 0x40004;  // 32-bit Windows NT
  uint32_t type = 1;      // an application
  uint32_t subtype = 0;
  uint32_t date_high = 0;
  uint32_t date_low = 0;
  // The first string table of StringFileInfo: its key (language and code
  // page in hexadecimal) and its strings in order.
  std::u16string table_key = u"040904B0";
  std::vector<std::pair<std::u16string, std::u16string>> strings;
  // VarFileInfo's Translation: language in the low half, code page in the
  // high half of each value.
  std::vector<uint32_t> translations = {0x04B00409};

  // The string's value; empty when it is missing.
  std::u16string value(std::u16string_view key) const;
  // Replaces the string's value, or adds the string at the end.
  void set(std::u16string_view key, std::u16string_view value);
};

// Reads a version resource; nothing, with the reason in `error`, when it is
// not a well-formed VS_VERSIONINFO.
std::optional<VersionInfo> parse_version_info(ByteView bytes,
                                              std::string* error);

std::vector<uint8_t> encode_version_info(const VersionInfo& info);

// "1.4.0.0": four numbers of at most 65535, without signs or spaces.
std::optional<VersionNumber> parse_version_number(std::string_view text);
std::string version_text(const VersionNumber& number);

}  // namespace onefile
