/*
 * Implements the bounded UTF-16 helpers. The copy, single-unit and narrow appends all go through
 * append_bounded. It measures both texts and aborts before writing when the result and its
 * terminator would exceed the capacity.
 */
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
  // Units widen to int, so a prefix compares lower: "ab" against "abc" returns 0 - 'c'.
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
  // For example, "ab" plus "cd" in capacity 4 needs 5 units with the terminator and aborts; "ab"
  // plus "c" needs exactly 4.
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
    // A byte that does not convert to exactly one unit ends the launcher, just as an overflow
    // does.
    if (os_mbstowcs_byte(*narrow, &converted) != 1) silent_abort();
    append_unit_bounded(destination, converted, capacity);
  }
}
