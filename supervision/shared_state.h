// What the console control handler's thread reaches while the main thread
// runs; nothing else is shared between threads. All of it is zero when the
// process starts.
#pragma once

#include <atomic>

#include "platform/platform.h"

enum { UNPACK_DIRECTORY_CAPACITY = 4096 };

// The per-run directory. The main thread writes it before it registers the
// handler, and only reads it afterwards.
extern char16_t shared_unpack_directory[UNPACK_DIRECTORY_CAPACITY];
// Set before the first file is written; from then on a clean-up removes the
// unpack directory.
extern std::atomic<bool> shared_unpack_started;
// The running child's handle. Only the main thread stores it and closes it,
// under the clean-up lock; a clean-up may wait on it and terminate the child.
extern std::atomic<os_handle> shared_child_process;

// Back to the state of a process that has just started: the one reset of the
// launcher's logic, for the unit tests and the fuzz targets.
void reset_shared_state();
