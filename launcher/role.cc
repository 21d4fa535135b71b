#include "launcher/role.h"

#include "common/env.h"
#include "common/fail.h"
#include "common/run_state.h"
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
  bool same = text_compare(parent_image_path, get_resolved_module_path()) == 0;
  os_close_handle(process);
  return same;
}

bool decide_role() {
  char16_t* marker = get_env(ONEFILE_ENV_PARENT);
  if (marker != nullptr) {
    if (marker_names_parent(marker)) return true;
    unset_env(ONEFILE_ENV_PARENT);
    unset_env(ONEFILE_ENV_START);
  }
  char own_id[DECIMAL_TEXT_CAPACITY];
  format_decimal(own_id, (int32_t)os_get_current_process_id());
  char16_t wide_id[128];
  wide_id[0] = 0;
  append_narrow(wide_id, own_id, 128);
  set_env(ONEFILE_ENV_PARENT, wide_id);
  return false;
}

int32_t run_main_module(int32_t argc, char16_t** argv) {
  os_add_dll_directory(unpack_directory);
  os_module module =
      os_load_library(main_module_path, OS_LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    fatal_system_error("Error, load DLL.", os_get_last_error());
  }
  os_run_code_function run_code =
      (os_run_code_function)os_get_proc_address(module, "run_code");
  if (run_code == nullptr) fatal_message("Error, DLL entry point not found.");
  return run_code(argc, argv);
}

void set_child_environment(const char16_t* program_name) {
  static char16_t module_directory[MODULE_PATH_CAPACITY];
  copy_bounded(module_directory, get_plain_module_path(), MODULE_PATH_CAPACITY);
  char16_t* last_backslash = text_find_last(module_directory, u'\\');
  if (last_backslash != nullptr) *last_backslash = 0;
  set_env(ONEFILE_ENV_DIRECTORY, module_directory);
  set_env(ONEFILE_ENV_ORIGINAL_ARGV0, program_name);
}

void refuse_overlong_own_path() {
  // A child reads its parent's path into PARENT_IMAGE_PATH_CAPACITY units and
  // asks for its final path, which may carry the 8-unit "\\?\UNC\" prefix.
  // A longer path would be cut there and never match: every child would fail.
  if (text_length(get_launch_path()) >= PARENT_IMAGE_PATH_CAPACITY - 8) {
    fatal_message("Error, the program's path is too long.");
  }
}
