// Numbers as decimal text.
#pragma once

#include <stdint.h>

// "%ld" / "%lld" of a value into `out` (room for 21 bytes and the terminator).
enum { DECIMAL_TEXT_CAPACITY = 24 };
void format_decimal(char* out, int64_t value);
