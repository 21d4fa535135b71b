#include "paths/path_spec.h"

#include "common/decimal.h"
#include "common/env.h"
#include "common/fail.h"
#include "common/own_identity.h"
#include "common/text.h"
#include "onefile_format.h"
#include "platform/platform.h"

bool append_shell_folder(char16_t* destination, int32_t csidl,
                         size_t capacity) {
  char16_t folder[OS_MAX_PATH];
  folder[0] = 0;
  if (os_get_folder_path(csidl, folder) != 0) return false;
  folder[OS_MAX_PATH - 1] = 0;
  append_bounded(destination, folder, capacity);
  return true;
}

static void strip_trailing_backslashes(char16_t* text) {
  size_t length = text_length(text);
  while (length > 0 && text[length - 1] == u'\\') text[--length] = 0;
}

// The marker and the stamp reach a path unchanged, so they must be digits.
static void append_digits_or_abort(char16_t* destination,
                                   const char16_t* digits, size_t capacity) {
  for (const char16_t* at = digits; *at != 0; at++) {
    if (!os_iswdigit(*at)) silent_abort();
  }
  append_bounded(destination, digits, capacity);
}

// The parent's id from its marker, or the own id when there is none.
static void append_parent_id(char16_t* destination, size_t capacity) {
  char16_t* marker = get_env(ONEFILE_ENV_PARENT);
  if (marker != nullptr) {
    append_digits_or_abort(destination, marker, capacity);
    return;
  }
  char own_id[DECIMAL_TEXT_CAPACITY];
  format_decimal(own_id, (int32_t)os_get_current_process_id());
  append_narrow(destination, own_id, capacity);
}

// The stamp the role decision published, or the time now when there is none.
static void append_start_stamp(char16_t* destination, size_t capacity) {
  char16_t* stamp = get_env(ONEFILE_ENV_START);
  if (stamp != nullptr) {
    append_digits_or_abort(destination, stamp, capacity);
    return;
  }
  char now[DECIMAL_TEXT_CAPACITY];
  format_decimal(now, (int64_t)os_get_system_time_as_filetime());
  append_narrow(destination, now, capacity);
}

static void append_program(char16_t* destination, size_t capacity) {
  const char16_t* program = os_argv0();
  if (program == nullptr) silent_abort();
  append_bounded(destination, program, capacity);
}

// "PROGRAM_BASE" and "PROGRAM_DIR": "{PROGRAM}" expanded into the rest of the
// destination, then trimmed. Returns false when that expansion fails.
static bool append_program_trimmed(char16_t* destination, size_t capacity,
                                   bool directory) {
  size_t start = text_length(destination);
  char16_t* value = destination + start;
  if (!expand_path_spec(value, u"{PROGRAM}", capacity - start)) return false;
  size_t length = text_length(value);
  if (directory) {
    char16_t* last_backslash = text_find_last(value, u'\\');
    if (last_backslash != nullptr) *last_backslash = 0;
  } else if (length >= 4 &&
             text_equal_ignoring_ascii_case(value + length - 4, u".exe")) {
    value[length - 4] = 0;
  }
  return true;
}

// The temporary folder, as the system gives it. A system that refuses a
// folder longer than MAX_PATH (ERROR_FILENAME_EXCED_RANGE) is asked for the
// absolute form of the variable it read, TMP or else TEMP, which long-path
// support lets the launcher use. False, with the destination unchanged, when
// no folder can be had or it does not fit the room.
static bool append_temp_folder(char16_t* destination, size_t capacity) {
  size_t length = text_length(destination);
  uint32_t room = (uint32_t)(capacity - length);
  uint32_t result = os_get_temp_path(room, destination + length);
  if (result == 0 && os_get_last_error() == OS_ERROR_FILENAME_EXCED_RANGE) {
    char16_t* variable = get_env("TMP");
    if (variable == nullptr) variable = get_env("TEMP");
    destination[length] = 0;
    if (variable == nullptr) return false;
    result = os_get_full_path_name(variable, room, destination + length);
  }
  if (result == 0 || result >= room) {
    destination[length] = 0;
    return false;
  }
  return true;
}

// Produces the value of the placeholder `name` at the end of the output.
static bool append_placeholder(char16_t* destination, const char16_t* name,
                               size_t capacity) {
  if (text_equal_ignoring_ascii_case(name, u"TEMP")) {
    if (!append_temp_folder(destination, capacity)) return false;
    strip_trailing_backslashes(destination);
    return true;
  }
  if (text_equal_ignoring_ascii_case(name, u"HOME") ||
      text_equal_ignoring_ascii_case(name, u"CACHE_DIR")) {
    int32_t folder = text_equal_ignoring_ascii_case(name, u"HOME")
                         ? OS_CSIDL_PROFILE
                         : OS_CSIDL_LOCAL_APPDATA;
    if (!append_shell_folder(destination, folder, capacity)) return false;
    strip_trailing_backslashes(destination);
    return true;
  }
  if (text_equal_ignoring_ascii_case(name, u"PROGRAM")) {
    append_program(destination, capacity);
    return true;
  }
  if (text_equal_ignoring_ascii_case(name, u"PROGRAM_BASE")) {
    return append_program_trimmed(destination, capacity, false);
  }
  if (text_equal_ignoring_ascii_case(name, u"PROGRAM_DIR")) {
    return append_program_trimmed(destination, capacity, true);
  }
  if (text_equal_ignoring_ascii_case(name, u"PID")) {
    append_parent_id(destination, capacity);
    return true;
  }
  if (text_equal_ignoring_ascii_case(name, u"TIME")) {
    append_start_stamp(destination, capacity);
    return true;
  }
  const char16_t* constant = nullptr;
  if (text_equal_ignoring_ascii_case(name, u"COMPANY")) {
    constant = own_identity()->company;
  } else if (text_equal_ignoring_ascii_case(name, u"PRODUCT")) {
    constant = own_identity()->product;
  } else if (text_equal_ignoring_ascii_case(name, u"VERSION")) {
    constant = own_identity()->version;
  } else {
    return false;
  }
  append_bounded(destination, constant, capacity);
  return true;
}

bool expand_path_spec(char16_t* destination, const char16_t* spec,
                      size_t capacity) {
  if (capacity == 0) silent_abort();
  destination[0] = 0;
  char16_t name[PLACEHOLDER_NAME_CAPACITY];
  size_t name_length = 0;
  bool in_placeholder = false;
  size_t length = 0;
  for (const char16_t* at = spec; *at != 0; at++) {
    char16_t unit = *at;
    if (unit == u'{') {
      in_placeholder = true;
      name_length = 0;
    } else if (unit == u'}') {
      // Braces never reach the output: a closing one with none open fails.
      if (!in_placeholder) return false;
      in_placeholder = false;
      name[name_length] = 0;
      if (!append_placeholder(destination, name, capacity)) return false;
      length = text_length(destination);
    } else if (in_placeholder) {
      // No known name comes near the buffer: a longer one cannot match.
      if (name_length + 1 >= PLACEHOLDER_NAME_CAPACITY) return false;
      name[name_length++] = unit;
    } else {
      if (capacity - length < 2) return false;
      destination[length++] = unit;
      destination[length] = 0;
    }
  }
  return true;
}
