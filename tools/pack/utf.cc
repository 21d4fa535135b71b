/*
 * Converts text between UTF-8 and UTF-16 strictly, and renders either encoding for display. Every
 * public function walks the text one code point at a time through decode_utf8 or decode_utf16,
 * which advance a shared index. The strict conversions stop at the first invalid sequence. The
 * display functions put in U+FFFD or a <0xNN> escape and carry on. UTF-16 output writes code
 * points past U+FFFF as surrogate pairs.
 */
#include "utf.h"

#include <cstdint>
#include <cstdio>

namespace onefile {
namespace {

bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Decodes one code point at `text[*at]`; advances `*at` past it. Returns
// false, with `*at` unchanged, on anything but a valid shortest form.
bool decode_utf8(std::string_view text, size_t* at, char32_t* code_point) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const size_t start = *at;
  const uint8_t lead = byte(start);
  size_t length;
  char32_t value;
  char32_t minimum;
  if (lead < 0x80) {
    *code_point = lead;
    *at = start + 1;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    // Example: lead 0xC3 keeps 0x03, and continuation 0xA9 adds 0x29, giving (0x03 << 6) | 0x29 =
    // 0xE9. That is at least the minimum of 0x80, so the result is U+00E9.
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  // Checked before the loop reads continuation bytes, so a sequence cut short at the end of the
  // text fails without reading past it.
  if (text.size() - start < length) return false;
  for (size_t i = 1; i < length; i++) {
    const uint8_t next = byte(start + i);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  // The minimum for each length rejects overlong forms. For example, C0 AF decodes to 0x2F, which
  // is below 0x80. The upper bound also rejects leads 0xF5 to 0xF7, which pass the four-byte mask.
  if (value < minimum || value > 0x10FFFF) return false;
  if (value >= 0xD800 && value <= 0xDFFF) return false;
  *code_point = value;
  *at = start + length;
  return true;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

void append_escaped_byte(std::string& out, unsigned value) {
  char text[8];
  // Masked to one byte so the text is always two hex digits and fits `text` ("<0xNN>" plus
  // terminator is 7 chars). Control code points are all below 0xA0, so nothing they carry is lost.
  std::snprintf(text, sizeof text, "<0x%02X>", value & 0xFFu);
  out += text;
}

// C0 controls, DEL, and the C1 range 0x80 to 0x9F.
bool is_control(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0);
}

// Reads one code point of UTF-16 at `text[*at]`; false for a lone surrogate,
// which is skipped.
bool decode_utf16(std::u16string_view text, size_t* at, char32_t* code_point) {
  const char32_t unit = text[*at];
  *at += 1;
  // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  if (is_high_surrogate(unit) && *at < text.size() &&
      is_low_surrogate(text[*at])) {
    *code_point = 0x10000 + ((unit - 0xD800) << 10) + (text[*at] - 0xDC00);
    *at += 1;
    return true;
  }
  *code_point = unit;
  // A high surrogate with no low one after it, or a lone low surrogate, returns false. `*at` has
  // still moved one unit, so display_utf16 can keep going after it.
  return !is_high_surrogate(unit) && !is_low_surrogate(unit);
}

}  // namespace

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // Each UTF-8 sequence yields no more UTF-16 units than it has bytes (four bytes give two units),
  // so this reserve covers the whole output.
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    char32_t code_point;
    if (!decode_utf8(text, &at, &code_point)) return std::nullopt;
    if (code_point < 0x10000) {
      out += static_cast<char16_t>(code_point);
    } else {
      code_point -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code_point >> 10));
      out += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
    }
  }
  return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    char32_t code_point;
    if (!decode_utf16(text, &at, &code_point)) return std::nullopt;
    append_utf8(out, code_point);
  }
  return out;
}

bool is_valid_utf16(std::u16string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    char32_t code_point;
    if (!decode_utf16(text, &at, &code_point)) return false;
  }
  return true;
}

std::string display_utf16(std::u16string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    char32_t code_point;
    if (!decode_utf16(text, &at, &code_point)) {
      append_utf8(out, 0xFFFD);
    } else if (is_control(code_point)) {
      append_escaped_byte(out, code_point);
    } else {
      append_utf8(out, code_point);
    }
  }
  return out;
}

std::string display_utf8(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    char32_t code_point;
    if (!decode_utf8(text, &at, &code_point)) {
      // On failure decode_utf8 leaves `at` unchanged, so the one byte there is escaped and skipped
      // here. The next byte is then tried as a fresh lead; for example "\xC3(" gives "<0xC3>(".
      append_escaped_byte(out, static_cast<uint8_t>(text[at]));
      at++;
    } else if (is_control(code_point)) {
      append_escaped_byte(out, code_point);
    } else {
      append_utf8(out, code_point);
    }
  }
  return out;
}

}  // namespace onefile
