// Numbers as decimal text.
#pragma once

#include <stdint.h>

// "%ld" / "%lld" of a value into `out` (room for 21 bytes and the terminator).
enum { DECIMAL_TEXT_CAPACITY = 24 };
void format_decimal(char* out, int64_t value);

// Digits from `text` up to `end`, plain decimal as the launcher writes
// numbers (no sign, blank or leading zero), at most `limit`.
bool parse_plain_decimal(const char16_t* text, const char16_t* end,
                         uint64_t limit, uint64_t* value);
