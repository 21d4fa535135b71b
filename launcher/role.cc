#include "launcher/role.h"

#include "common/decimal.h"
#include "common/env.h"
#include "common/fail.h"
#include "common/text.h"
#include "onefile_format.h"
#include "paths/module_path.h"
#include "platform/platform.h"

// The only marker a parent writes: decimal digits without a sign, blank or
// leading zero. Any other text could name the parent while "{PID}" copies it
// differently, sending the child to a folder that does not exist.
static bool is_plain_decimal(const char16_t* text) {
  if (text[0] == 0 || (text[0] == u'0' && text[1] != 0)) return false;
  for (; *text != 0; text++) {
    if (*text < u'0' || *text > u'9') return false;
  }
  return true;
}

// Whether the marker names a live process that runs this executable file.
static bool marker_names_parent(const char16_t* marker) {
  if (!is_plain_decimal(marker)) return false;
  const char16_t* end = nullptr;
  bool range_error = false;
  uint32_t process_id = os_wcstoul(marker, &end, &range_error);
  if (range_error || end == nullptr || *end != 0) return false;
  os_handle process =
      os_open_process(OS_PROCESS_QUERY_INFORMATION_VM_READ, process_id);
  if (process == nullptr) return false;
  static char16_t parent_image_path[PARENT_IMAGE_PATH_CAPACITY];
  if (os_get_process_image_name(process, parent_image_path,
                                PARENT_IMAGE_PATH_CAPACITY) == 0) {
    os_close_handle(process);
    return false;
  }
  resolve_final_path(parent_image_path, PARENT_IMAGE_PATH_CAPACITY);
  make_short_dir_path(parent_image_path, PARENT_IMAGE_PATH_CAPACITY);
  static char16_t own_path[MODULE_PATH_CAPACITY];
  own_resolved_module_path(own_path);
  bool same = text_compare(parent_image_path, own_path) == 0;
  os_close_handle(process);
  return same;
}

// Publishes a decimal number as the variable `name`.
static void publish_decimal(const char* name, int64_t value) {
  char narrow[DECIMAL_TEXT_CAPACITY];
  format_decimal(narrow, value);
  char16_t wide[DECIMAL_TEXT_CAPACITY];
  wide[0] = 0;
  append_narrow(wide, narrow, DECIMAL_TEXT_CAPACITY);
  set_env(name, wide);
}

bool decide_role() {
  char16_t* marker = get_env(ONEFILE_ENV_PARENT);
  if (marker != nullptr) {
    if (marker_names_parent(marker)) return true;
    unset_env(ONEFILE_ENV_PARENT);
    unset_env(ONEFILE_ENV_START);
  }
  publish_decimal(ONEFILE_ENV_PARENT, (int32_t)os_get_current_process_id());
  if (get_env(ONEFILE_ENV_START) == nullptr) {
    publish_decimal(ONEFILE_ENV_START,
                    (int64_t)os_get_system_time_as_filetime());
  }
  return false;
}

void publish_child_environment(const char16_t* program_name) {
  static char16_t module_directory[MODULE_PATH_CAPACITY];
  own_plain_module_path(module_directory);
  char16_t* last_backslash = text_find_last(module_directory, u'\\');
  if (last_backslash != nullptr) *last_backslash = 0;
  set_env(ONEFILE_ENV_DIRECTORY, module_directory);
  set_env(ONEFILE_ENV_ORIGINAL_ARGV0, program_name);
}

void refuse_overlong_own_path(const char16_t* launch_path) {
  // A child reads its parent's path into PARENT_IMAGE_PATH_CAPACITY units and
  // asks for its final path, which may carry the 8-unit "\\?\UNC\" prefix.
  // A longer path would be cut there and never match: every child would fail.
  if (text_length(launch_path) >= PARENT_IMAGE_PATH_CAPACITY - 8) {
    fatal_message("Error, the program's path is too long.");
  }
}
