#include "launcher/launcher_main.h"

#include "archive/attached_archive.h"
#include "archive/entry_loop.h"
#include "child/supervision.h"
#include "common/fail.h"
#include "common/identity.h"
#include "common/run_state.h"
#include "launcher/role.h"
#include "paths/path_spec.h"
#include "platform/platform.h"

int32_t launcher_main() {
  int32_t argc = os_argc();
  char16_t** argv = os_wargv();

  refuse_overlong_own_path();
  bool is_child = decide_role();

  bool expanded = expand_path_spec(unpack_directory, UNPACK_PATH_SPEC,
                                   UNPACK_DIRECTORY_CAPACITY);
  locate_attached_archive();
  if (!expanded) fatal_expand_spec(UNPACK_PATH_SPEC);

  if (!is_child && !os_set_console_ctrl_handler(console_ctrl_handler)) {
    fatal_message("Error, failed to register signal handler.");
  }

  check_archive_header();
  unpack_started.store(true);

  if (run_entry_loop(is_child) == ENTRY_LOOP_MAIN_MODULE_NAMED) {
    return run_main_module(argc, argv);
  }
  set_child_environment(argv != nullptr && argc > 0 ? argv[0] : u"");
  return (int32_t)launch_child();
}
