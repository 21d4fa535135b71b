// Run-wide state that several stages share. All of it is static, zero when
// the process starts, and lives until it ends.
#pragma once

#include <atomic>

#include "platform/platform.h"

enum {
  UNPACK_DIRECTORY_CAPACITY = 4096,
  MAIN_MODULE_PATH_CAPACITY = 1024,
};

// The per-run directory. Written once, before the console control handler is
// registered, and only read afterwards; the character after its terminator
// stays zero, so it is also a one-path, double-NUL list.
extern char16_t unpack_directory[UNPACK_DIRECTORY_CAPACITY];
// Set before the first file is written; from then on a clean-up removes the
// unpack directory. The control handler reads it from its own thread.
extern std::atomic<bool> unpack_started;
// The first entry's target path, set once in both roles.
extern char16_t main_module_path[MAIN_MODULE_PATH_CAPACITY];

// For tests: back to the state at process start.
void run_state_reset();
