// The child's command line: the parent's arguments, the first replaced by the
// launch path, quoted so that the platform's standard split gives them back.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { CHILD_COMMAND_LINE_CAPACITY = 32768 };

// Empties the child command line and fills it from `arguments`, whose first
// element is already the launch path. A line that does not fit aborts.
void build_child_command_line(char16_t* const* arguments, int32_t count);
// Appends one argument between double quotes, escaping as the split expects.
void append_quoted_argument(const char16_t* argument);
// The line built; writable, as process creation may change it.
char16_t* child_command_line();
