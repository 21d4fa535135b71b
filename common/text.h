// Bounded UTF-16 text in fixed buffers.
//
// Every function that writes into a buffer takes its capacity in characters,
// terminator included, stores at most capacity - 1 characters and keeps the
// text terminated. A text that does not fit ends the launcher through the
// silent abort: a cut path would name the wrong file.
#pragma once

#include <stddef.h>

size_t text_length(const char16_t* text);
// wcscmp: <0, 0 or >0, comparing 16-bit units.
int text_compare(const char16_t* left, const char16_t* right);
// _wcsicmp in the runtime's default locale: ASCII letters fold, nothing else.
bool text_equal_ignoring_ascii_case(const char16_t* left,
                                    const char16_t* right);
// The last occurrence of `unit`, or null.
char16_t* text_find_last(char16_t* text, char16_t unit);

void copy_bounded(char16_t* destination, const char16_t* source,
                  size_t capacity);
void append_bounded(char16_t* destination, const char16_t* source,
                    size_t capacity);
void append_unit_bounded(char16_t* destination, char16_t unit, size_t capacity);
// Appends ASCII text, each byte converted on its own by the runtime.
void append_narrow(char16_t* destination, const char* narrow, size_t capacity);
