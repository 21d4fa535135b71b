// The parent's supervision of its child: the launch, the wait, the exit code,
// and the clean-up of the unpack directory, also from the console control
// handler's thread and from the thread that hears of the session's end.
#pragma once

#include <stdint.h>

enum : uint32_t {
  CHILD_GRACE_MILLISECONDS = 5000,
  // At the session's end the child hears of it too, for its own windows, and
  // may be saving: it gets two seconds. The system allows about five before
  // it ends the parent, and the removal of a large tree takes about half a
  // second more.
  SESSION_END_GRACE_MILLISECONDS = 2000,
  // The sweep of finished runs waits this long for the application's start,
  // which anything the parent does meanwhile would slow: on a system whose
  // calls pass through one server, they take turns.
  SWEEP_DELAY_MILLISECONDS = 1000,
  // A main thread that a clean-up stopped ends as the system's handling of
  // a control event ends a process (STATUS_CONTROL_C_EXIT).
  STOPPED_RUN_EXIT_CODE = 0xC000013Au,
  REMOVAL_ATTEMPTS = 21,
  REMOVAL_PAUSE_MILLISECONDS = 100,
  CHILD_TERMINATION_EXIT_CODE = 0,
};

// Starts the child from `launch_path` with the parent's own arguments, waits
// for it, cleans up; returns its exit code, or 1 when that cannot be read.
// With `sweep_finished`, once the child runs, sweeps the unpack folders of
// runs that are over from the folder that holds the unpack directory. A
// clean-up that has begun starts no child: the run then ends stopped.
uint32_t launch_child(const char16_t* launch_path, bool sweep_finished);
// Stops the main thread's unpacking for good, stops a child still recorded
// (after its grace period) and removes the unpack directory once unpacking
// has begun. Never overlaps another.
void cleanup_unpacked();
// The same at the session's end, with the shorter grace period; returns once
// all is done, after which the system may end the process at once.
void session_end_handler();
// The main thread, once a clean-up has stopped it: waits for that clean-up to
// end, then ends the process.
[[noreturn]] void end_stopped_run();
// Cleans up for Ctrl+C, Ctrl+Break, close, logoff and shutdown; always FALSE,
// so the system's own handling follows.
int32_t console_ctrl_handler(uint32_t control_type);
