// UTF-16 to UTF-8, for paths in messages: every character reaches the
// stream whatever the console's code page. A lone surrogate becomes U+FFFD.
#pragma once

#include <stddef.h>

// Writes at most capacity - 1 bytes and a terminator, never cutting a
// character; returns the count of bytes written without the terminator.
size_t utf16_to_utf8(const char16_t* text, char* out, size_t capacity);
