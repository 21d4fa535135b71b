#include "common/fail.h"

#include <string.h>

#include "common/decimal.h"
#include "common/utf8.h"
#include "platform/platform.h"

const char NO_SYSTEM_TEXT[] = "no text for this code";

enum { EXIT_REPORTED_FAILURE = 2 };

// Messages are assembled here; a path of 4096 UTF-16 units takes at most
// 3 bytes each in UTF-8.
static char message[3 * 32768 + 256];

static void message_append(size_t* length, const char* text) {
  size_t added = strlen(text);
  if (*length + added >= sizeof message) added = sizeof message - 1 - *length;
  memcpy(message + *length, text, added);
  *length += added;
  message[*length] = 0;
}

void fatal_message(const char* text) {
  size_t length = 0;
  message_append(&length, text);
  message_append(&length, "\n");
  os_write_stdout(message, length);
  os_exit(EXIT_REPORTED_FAILURE);
}

void print_system_error(const char* text, uint32_t code) {
  const char* system_text = os_format_message(code);
  if (system_text == nullptr) system_text = NO_SYSTEM_TEXT;
  char number[DECIMAL_TEXT_CAPACITY];
  // %ld of a DWORD: codes with the top bit set print as negative numbers.
  format_decimal(number, (int32_t)code);
  size_t length = 0;
  message_append(&length, text);
  message_append(&length, " ([Error ");
  message_append(&length, number);
  message_append(&length, "] ");
  message_append(&length, system_text);
  message_append(&length, ")\n");
  os_write_stderr(message, length);
}

void fatal_system_error(const char* text, uint32_t code) {
  print_system_error(text, code);
  os_exit(EXIT_REPORTED_FAILURE);
}

// Writes `before`, the path as UTF-8, then `after`, to standard error.
static void write_path_message(const char* before, const char16_t* path,
                               const char* after) {
  size_t length = 0;
  message_append(&length, before);
  length += utf16_to_utf8(path, message + length, sizeof message - length - 64);
  message_append(&length, after);
  os_write_stderr(message, length);
}

void fatal_open_for_writing(const char16_t* path) {
  write_path_message("Error, failed to open '", path, "' for writing.\n");
  os_exit(EXIT_REPORTED_FAILURE);
}

void fatal_expand_spec(const char16_t* spec) {
  write_path_message("Error, couldn't runtime expand spec '", spec, "'.\n");
  os_abort();
}

void silent_abort() { os_abort(); }
