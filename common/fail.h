// How the launcher ends on failure. Every reported failure ends it at once.
#pragma once

#include <stdint.h>

// The text and a line break on standard output; exit code 2.
[[noreturn]] void fatal_message(const char* text);
// print_system_error, then exit code 2.
[[noreturn]] void fatal_system_error(const char* text, uint32_t code);
// "%s ([Error %ld] %s)\n" on standard error, with the system's text.
void print_system_error(const char* text, uint32_t code);
// "Error, failed to open '%ls' for writing.\n" on standard error; exit code 2.
[[noreturn]] void fatal_open_for_writing(const char16_t* path);
// "Error, couldn't runtime expand spec '%ls'.\n" on standard error; abort.
[[noreturn]] void fatal_expand_spec(const char16_t* spec);
// An exceeded internal limit: the runtime's abort, no message of our own.
[[noreturn]] void silent_abort();

// Shown in place of the system's text when it has none for a code.
extern const char NO_SYSTEM_TEXT[];
