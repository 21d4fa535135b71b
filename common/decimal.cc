/*
 * Writes signed numbers as narrow decimal text, and reads unsigned plain decimal back within a
 * bound.
 */
#include "common/decimal.h"

void format_decimal(char* out, int64_t value) {
  char reversed[DECIMAL_TEXT_CAPACITY];
  int count = 0;
  // Work on the magnitude as unsigned so that the smallest value has one.
  uint64_t magnitude =
      value < 0 ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
  // A do-while, so zero still writes "0".
  do {
    reversed[count++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int at = 0;
  if (value < 0) out[at++] = '-';
  while (count > 0) out[at++] = reversed[--count];
  out[at] = 0;
}

bool parse_plain_decimal(const char16_t* text, const char16_t* end,
                         uint64_t limit, uint64_t* value) {
  if (text == end || (text[0] == u'0' && end - text > 1)) return false;
  uint64_t number = 0;
  for (const char16_t* at = text; at < end; at++) {
    if (*at < u'0' || *at > u'9') return false;
    uint64_t digit = (uint64_t)(*at - u'0');
    // Keeps number * 10 + digit at or under limit without overflowing. With limit 255, "256" stops
    // at 25 > (255 - 6) / 10 = 24.
    if (number > (limit - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *value = number;
  return true;
}
