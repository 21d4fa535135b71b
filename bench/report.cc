/*
 * Builds the report's key=value lines in a fixed buffer and writes them in one call, and parses
 * the decimal numbers the benchmark programs take from their arguments and environment.
 */
#include "bench/report.h"

#include "bench/platform/bench.h"

void report_add(report_text* report, const char* key, uint64_t value) {
  char digits[20];
  size_t digit_count = 0;
  do {
    // Digits come out lowest first and are copied back in reverse, so 305 is stored "503" and
    // written "305"; twenty places hold the largest 64-bit value.
    digits[digit_count++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  size_t key_length = 0;
  while (key[key_length] != 0) key_length++;
  size_t needed = key_length + 1 + digit_count + 1;
  if (report->length + needed > REPORT_CAPACITY) return;
  char* out = report->bytes + report->length;
  for (size_t i = 0; i < key_length; i++) *out++ = key[i];
  *out++ = '=';
  while (digit_count > 0) *out++ = digits[--digit_count];
  *out++ = '\n';
  report->length += needed;
}

bool report_write(const char16_t* path, const report_text* report) {
  return bench_write_whole_file(path, report->bytes, (uint32_t)report->length);
}

bool parse_decimal(const char16_t* text, uint64_t* value) {
  // An empty string is rejected, so it never reads as zero.
  if (text[0] == 0) return false;
  uint64_t result = 0;
  for (; *text != 0; text++) {
    if (*text < u'0' || *text > u'9') return false;
    result = result * 10 + (uint64_t)(*text - u'0');
  }
  *value = result;
  return true;
}
