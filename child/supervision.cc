#include "child/supervision.h"

#include <atomic>

#include "child/command_line.h"
#include "child/remove_tree.h"
#include "common/fail.h"
#include "common/run_state.h"
#include "paths/module_path.h"
#include "platform/platform.h"

// The running child's handle. Only the main thread stores it, and only the
// main thread closes it, once it has taken it out under the clean-up lock; a
// clean-up, which holds that lock throughout, may wait on it and terminate
// the child.
static std::atomic<os_handle> child_process;

static void stop_recorded_child() {
  os_handle child = child_process.load();
  if (child == nullptr) return;
  if (os_wait_for_single_object(child, CHILD_GRACE_MILLISECONDS) !=
      OS_WAIT_OBJECT_0) {
    os_terminate_process(child, CHILD_TERMINATION_EXIT_CODE);
  }
}

// The clean-up's own walk and the unpack directory in "\\?\" form, filled
// once under the clean-up lock.
static TreeWalk cleanup_walk;
static char16_t removal_root[REMOVAL_PATH_CAPACITY];

static bool removal_root_remains() {
  uint32_t attributes = os_get_file_attributes(removal_root);
  return attributes != OS_INVALID_FILE_ATTRIBUTES &&
         (attributes & OS_FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Up to 21 walks, 100 ms apart, while the folder is still there. A path
// that is not absolute is never removed: a relative one would name a folder
// below whatever the current directory is.
static void remove_unpack_directory() {
  if (!make_verbatim_path(removal_root, unpack_directory,
                          REMOVAL_PATH_CAPACITY)) {
    return;
  }
  remove_tree(&cleanup_walk, removal_root);
  for (int retry = 1; retry < REMOVAL_ATTEMPTS; retry++) {
    if (!removal_root_remains()) break;
    os_sleep(REMOVAL_PAUSE_MILLISECONDS);
    remove_tree(&cleanup_walk, removal_root);
  }
}

void cleanup_unpacked() {
  os_lock_cleanup();
  stop_recorded_child();
  if (unpack_started.load()) remove_unpack_directory();
  os_unlock_cleanup();
}

int32_t console_ctrl_handler(uint32_t control_type) {
  switch (control_type) {
    case OS_CTRL_C_EVENT:
    case OS_CTRL_BREAK_EVENT:
    case OS_CTRL_CLOSE_EVENT:
    case OS_CTRL_LOGOFF_EVENT:
    case OS_CTRL_SHUTDOWN_EVENT:
      cleanup_unpacked();
      break;
    default:
      break;
  }
  return 0;
}

uint32_t launch_child() {
  const char16_t* launch_path = get_launch_path();
  os_std_handles std_handles;
  std_handles.input = os_get_std_handle(OS_STD_INPUT);
  std_handles.output = os_get_std_handle(OS_STD_OUTPUT);
  std_handles.error = os_get_std_handle(OS_STD_ERROR);
  int32_t count = 0;
  char16_t** arguments = os_command_line_to_argv(os_get_command_line(), &count);
  // The split cannot fail on a real command line short of memory; without a
  // list there is nothing sound to start.
  if (arguments == nullptr || count < 1) silent_abort();
  arguments[0] = (char16_t*)launch_path;
  build_child_command_line(arguments, count);
  os_process_information information = {};
  if (!os_create_process(launch_path, child_command_line(), &std_handles,
                         &information)) {
    fatal_system_error("Error, couldn't launch child", os_get_last_error());
  }
  os_close_handle(information.thread);
  os_lock_cleanup();
  child_process.store(information.process);
  os_unlock_cleanup();
  os_wait_for_single_object(information.process, OS_INFINITE);
  os_lock_cleanup();
  os_handle child = child_process.exchange(nullptr);
  os_unlock_cleanup();
  uint32_t exit_code = 1;
  if (!os_get_exit_code_process(child, &exit_code)) exit_code = 1;
  os_close_handle(child);
  cleanup_unpacked();
  return exit_code;
}

void supervision_reset() { child_process.store(nullptr); }

bool child_process_recorded() { return child_process.load() != nullptr; }
