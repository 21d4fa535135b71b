/*
 * Loads the main module after adding the unpack directory for DLL lookup, then calls its run_code
 * export with the given arguments and returns its result.
 */
#include "launcher/run_main_module.h"

#include "common/fail.h"
#include "platform/platform.h"

int32_t run_main_module(const char16_t* unpack_directory,
                        const char16_t* main_module_path, int32_t argc,
                        char16_t** argv) {
  os_add_dll_directory(unpack_directory);
  os_module module =
      os_load_library(main_module_path, OS_LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    // The last error is read right after the failed load, before any other call can change it.
    fatal_system_error("Error, load DLL.", os_get_last_error());
  }
  os_run_code_function run_code =
      (os_run_code_function)os_get_proc_address(module, "run_code");
  if (run_code == nullptr) fatal_message("Error, DLL entry point not found.");
  return run_code(argc, argv);
}
