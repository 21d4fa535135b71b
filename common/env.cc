/*
 * Reads, sets and removes environment variables, widening each narrow name first.
 */
#include "common/env.h"

#include "common/text.h"
#include "platform/platform.h"

static char16_t value_buffer[ENV_VALUE_CAPACITY];

static void wide_name(char16_t* out, const char* name) {
  out[0] = 0;
  append_narrow(out, name, ENV_NAME_CAPACITY);
}

char16_t* get_env(const char* name) {
  char16_t wide[ENV_NAME_CAPACITY];
  wide_name(wide, name);
  uint32_t length =
      os_get_environment_variable(wide, value_buffer, ENV_VALUE_CAPACITY);
  // Zero means the variable is unset or empty, and a length at or past the capacity means the
  // value did not fit the shared buffer. Either gives nullptr; otherwise the caller gets its own
  // allocated copy.
  if (length == 0 || length >= ENV_VALUE_CAPACITY) return nullptr;
  char16_t* copy =
      (char16_t*)os_allocate((size_t)(length + 1) * sizeof(char16_t));
  if (copy == nullptr) return nullptr;
  copy_bounded(copy, value_buffer, length + 1);
  return copy;
}

void set_env(const char* name, const char16_t* value) {
  char16_t wide[ENV_NAME_CAPACITY];
  wide_name(wide, name);
  os_set_environment_variable(wide, value);
}

void unset_env(const char* name) {
  char16_t wide[ENV_NAME_CAPACITY];
  wide_name(wide, name);
  os_set_environment_variable(wide, nullptr);
}
