// The parent's supervision of its child: the launch, the wait, the exit code,
// and the clean-up of the unpack directory, also from the console control
// handler's thread.
#pragma once

#include <stdint.h>

enum {
  CHILD_GRACE_MILLISECONDS = 5000,
  REMOVAL_ATTEMPTS = 21,
  REMOVAL_PAUSE_MILLISECONDS = 100,
  CHILD_TERMINATION_EXIT_CODE = 0,
};

// Starts the child from `launch_path` with the parent's own arguments, waits
// for it, cleans up; returns its exit code, or 1 when that cannot be read.
uint32_t launch_child(const char16_t* launch_path);
// Stops a child still recorded (after its grace period) and removes the
// unpack directory once unpacking has begun. Never overlaps another.
void cleanup_unpacked();
// Cleans up for Ctrl+C, Ctrl+Break, close, logoff and shutdown; always FALSE,
// so the system's own handling follows.
int32_t console_ctrl_handler(uint32_t control_type);
