// Conversions between UTF-8 and UTF-16. Archive names are UTF-16; host names
// on POSIX systems and the text this tool prints are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace onefile {

// Strict: overlong forms, encoded surrogates, values past U+10FFFF and
// sequences cut short all fail, so every name has exactly one spelling.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// Strict: a lone surrogate fails.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

bool is_valid_utf16(std::u16string_view text);

// For messages and listings, never failing: a lone surrogate becomes U+FFFD
// and control characters are shown as <0xNN>, so that an archive's names
// cannot drive the terminal.
std::string display_utf16(std::u16string_view text);

// The same for bytes that should be UTF-8: each byte that is not part of a
// valid sequence is shown as <0xNN>.
std::string display_utf8(std::string_view text);

}  // namespace onefile
