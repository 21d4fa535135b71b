#include "supervision/supervision.h"

#include "common/fail.h"
#include "platform/platform.h"
#include "supervision/command_line.h"
#include "supervision/remove_tree.h"
#include "supervision/shared_state.h"
#include "supervision/sweep.h"

// The handle stays the main thread's to close: it is only waited on here.
static void stop_recorded_child(uint32_t grace_milliseconds) {
  os_handle child = shared_child_process.load();
  if (child == nullptr) return;
  if (os_wait_for_single_object(child, grace_milliseconds) !=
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
  if (!make_verbatim_path(removal_root, shared_unpack_directory,
                          REMOVAL_PATH_CAPACITY)) {
    return;
  }
  remove_tree(&cleanup_walk, removal_root);
  for (uint32_t retry = 1; retry < REMOVAL_ATTEMPTS; retry++) {
    if (!removal_root_remains()) break;
    os_sleep(REMOVAL_PAUSE_MILLISECONDS);
    remove_tree(&cleanup_walk, removal_root);
  }
}

static void clean_up(uint32_t grace_milliseconds) {
  os_lock_cleanup();
  // The main thread stops at its next look and lets go of the unpacking
  // lock, its last file closed: nothing is written after the removal.
  shared_cleanup_begun.store(true);
  os_lock_unpacking();
  os_unlock_unpacking();
  stop_recorded_child(grace_milliseconds);
  // The folder goes at once only when no handle of this process holds it.
  os_handle mark = shared_unpack_mark.exchange(nullptr);
  if (mark != nullptr) os_close_handle(mark);
  if (shared_unpack_started.load()) remove_unpack_directory();
  os_unlock_cleanup();
}

void cleanup_unpacked() { clean_up(CHILD_GRACE_MILLISECONDS); }

void session_end_handler() { clean_up(SESSION_END_GRACE_MILLISECONDS); }

void end_stopped_run() {
  os_lock_cleanup();
  os_unlock_cleanup();
  os_exit(STOPPED_RUN_EXIT_CODE);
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

uint32_t launch_child(const char16_t* launch_path, bool sweep_finished) {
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
  // Started under the clean-up lock: a clean-up either finds the child to
  // stop or has begun before, and then there is none.
  os_lock_cleanup();
  if (shared_cleanup_begun.load()) {
    os_unlock_cleanup();
    end_stopped_run();
  }
  bool started = os_create_process(launch_path, child_command_line(),
                                   &std_handles, &information);
  uint32_t error = started ? 0 : os_get_last_error();
  if (started) shared_child_process.store(information.process);
  os_unlock_cleanup();
  if (!started) fatal_system_error("Error, couldn't launch child", error);
  os_close_handle(information.thread);
  if (sweep_finished) {
    os_wait_for_single_object(information.process, SWEEP_DELAY_MILLISECONDS);
    static TreeWalk sweep_walk;
    sweep_finished_runs(&sweep_walk, shared_unpack_directory);
  }
  os_wait_for_single_object(information.process, OS_INFINITE);
  // Out of reach of any clean-up before it is closed.
  os_lock_cleanup();
  shared_child_process.store(nullptr);
  os_unlock_cleanup();
  uint32_t exit_code = 1;
  if (!os_get_exit_code_process(information.process, &exit_code)) {
    exit_code = 1;
  }
  os_close_handle(information.process);
  cleanup_unpacked();
  return exit_code;
}
