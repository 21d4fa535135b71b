// The launcher's own environment, which the child inherits.
#pragma once

#include <stdint.h>

enum {
  ENV_NAME_CAPACITY = 40,
  ENV_VALUE_CAPACITY = 32768,
};

// A new copy of the value that the caller owns, or null when the variable is
// absent, empty, longer than the buffer, or the copy cannot be allocated.
char16_t* get_env(const char* name);
void set_env(const char* name, const char16_t* value);
void unset_env(const char* name);
