// Path specs: wide templates whose placeholders, names in braces, stand for
// the temporary folder, the profile folder, the program's path, the parent's
// id, the start time and the build's identity.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { PLACEHOLDER_NAME_CAPACITY = 1024 };

// Expands `spec` into `destination` (emptied first). False when the expansion
// fails; the destination then holds the text produced so far. A placeholder
// value that does not fit, or a marker or stamp that is not digits, aborts.
bool expand_path_spec(char16_t* destination, const char16_t* spec,
                      size_t capacity);

// Appends the path of the shell folder `csidl`; false, with the destination
// unchanged, when the system cannot give it. A path that does not fit aborts.
bool append_shell_folder(char16_t* destination, int32_t csidl, size_t capacity);
