#include "common/decimal.h"

void format_decimal(char* out, int64_t value) {
  char reversed[DECIMAL_TEXT_CAPACITY];
  int count = 0;
  // Work on the magnitude as unsigned so that the smallest value has one.
  uint64_t magnitude =
      value < 0 ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
  do {
    reversed[count++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int at = 0;
  if (value < 0) out[at++] = '-';
  while (count > 0) out[at++] = reversed[--count];
  out[at] = 0;
}
