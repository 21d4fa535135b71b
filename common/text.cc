#include "common/text.h"

#include "common/fail.h"
#include "platform/platform.h"

size_t text_length(const char16_t* text) {
  size_t length = 0;
  while (text[length] != 0) length++;
  return length;
}

int text_compare(const char16_t* left, const char16_t* right) {
  while (*left != 0 && *left == *right) {
    left++;
    right++;
  }
  return (int)*left - (int)*right;
}

static char16_t fold_ascii(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') ? (char16_t)(unit + 32) : unit;
}

bool text_equal_ignoring_ascii_case(const char16_t* left,
                                    const char16_t* right) {
  while (*left != 0 && fold_ascii(*left) == fold_ascii(*right)) {
    left++;
    right++;
  }
  return fold_ascii(*left) == fold_ascii(*right);
}

char16_t* text_find_last(char16_t* text, char16_t unit) {
  char16_t* found = nullptr;
  for (; *text != 0; text++) {
    if (*text == unit) found = text;
  }
  return found;
}

void copy_bounded(char16_t* destination, const char16_t* source,
                  size_t capacity) {
  if (capacity == 0) silent_abort();
  destination[0] = 0;
  append_bounded(destination, source, capacity);
}

void append_bounded(char16_t* destination, const char16_t* source,
                    size_t capacity) {
  size_t length = text_length(destination);
  size_t added = text_length(source);
  if (length + added + 1 > capacity) silent_abort();
  for (size_t i = 0; i < added; i++) destination[length + i] = source[i];
  destination[length + added] = 0;
}

void append_unit_bounded(char16_t* destination, char16_t unit,
                         size_t capacity) {
  const char16_t text[2] = {unit, 0};
  append_bounded(destination, text, capacity);
}

void append_narrow(char16_t* destination, const char* narrow, size_t capacity) {
  for (; *narrow != 0; narrow++) {
    char16_t converted = 0;
    if (os_mbstowcs_byte(*narrow, &converted) != 1) silent_abort();
    append_unit_bounded(destination, converted, capacity);
  }
}

bool parse_plain_decimal(const char16_t* text, const char16_t* end,
                         uint64_t limit, uint64_t* value) {
  if (text == end || (text[0] == u'0' && end - text > 1)) return false;
  uint64_t number = 0;
  for (const char16_t* at = text; at < end; at++) {
    if (*at < u'0' || *at > u'9') return false;
    uint64_t digit = (uint64_t)(*at - u'0');
    if (number > (limit - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *value = number;
  return true;
}

void format_decimal(char* out, int64_t value) {
  char reversed[DECIMAL_TEXT_CAPACITY];
  size_t count = 0;
  // Work on the magnitude as unsigned so that the smallest value has one.
  uint64_t magnitude =
      value < 0 ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
  do {
    reversed[count++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t at = 0;
  if (value < 0) out[at++] = '-';
  while (count > 0) out[at++] = reversed[--count];
  out[at] = 0;
}
