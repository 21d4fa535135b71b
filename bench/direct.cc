// The start-up baseline: one process that loads the main module and calls
// its run_code, as an application would that needs no unpacking.
//
//   onefile-bench-direct <main module DLL> [arguments...]
//
// The module is loaded with the flags the launcher's child uses.
#include "platform/platform.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 64;
  os_module module = os_load_library((const char16_t*)argv[1],
                                     OS_LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return 65;
  os_run_code_function run_code =
      (os_run_code_function)os_get_proc_address(module, "run_code");
  if (run_code == nullptr) return 66;
  return run_code(argc - 1, (char16_t**)argv + 1);
}
