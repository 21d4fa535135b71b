/*
 * Converts UTF-16 to UTF-8 one character at a time. A valid surrogate pair joins into one code
 * point, and any other surrogate becomes U+FFFD. Each character's bytes are written only when they
 * and the terminator fit, so the output never ends mid-character.
 */
#include "common/utf8.h"

#include <stdint.h>

size_t utf16_to_utf8(const char16_t* text, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  size_t length = 0;
  for (size_t i = 0; text[i] != 0; i++) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // For example, 0xD83D, 0xDE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    char bytes[4];
    size_t count;
    if (code < 0x80) {
      bytes[0] = (char)code;
      count = 1;
    } else if (code < 0x800) {
      bytes[0] = (char)(0xC0 | (code >> 6));
      bytes[1] = (char)(0x80 | (code & 0x3F));
      count = 2;
    } else if (code < 0x10000) {
      bytes[0] = (char)(0xE0 | (code >> 12));
      bytes[1] = (char)(0x80 | ((code >> 6) & 0x3F));
      bytes[2] = (char)(0x80 | (code & 0x3F));
      count = 3;
    } else {
      bytes[0] = (char)(0xF0 | (code >> 18));
      bytes[1] = (char)(0x80 | ((code >> 12) & 0x3F));
      bytes[2] = (char)(0x80 | ((code >> 6) & 0x3F));
      bytes[3] = (char)(0x80 | (code & 0x3F));
      count = 4;
    }
    // The loop stops at the first character that does not fit, so no later, shorter character is
    // written after a gap.
    if (length + count + 1 > capacity) break;
    for (size_t b = 0; b < count; b++) out[length++] = bytes[b];
  }
  out[length] = 0;
  return length;
}
