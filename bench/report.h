// The key=value lines through which the benchmark's Windows-side programs
// hand their readings to the driver on the host, one reading a line.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { REPORT_CAPACITY = 1024 };

struct report_text {
  char bytes[REPORT_CAPACITY];
  size_t length;
};

// Appends "key=value\n"; a line that does not fit is left out whole, so the
// driver never reads a cut number.
void report_add(report_text* report, const char* key, uint64_t value);
// Writes the lines to `path` (UTF-16) in one call; false on failure.
bool report_write(const char16_t* path, const report_text* report);
// Reads an unsigned decimal number; false when `text` is anything else.
bool parse_decimal(const char16_t* text, uint64_t* value);
