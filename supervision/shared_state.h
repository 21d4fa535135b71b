// What the threads that clean up (the console control handler's, the one
// that hears of the session's end) reach while the main thread runs; nothing
// else is shared between threads. All of it is zero when the process starts.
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
// The parent's mark on the unpack directory, which the child inherits: while
// a process of the run holds one, no other start sweeps the folder. Opened by
// the main thread while it unpacks; closed by the clean-up, before removing.
extern std::atomic<os_handle> shared_unpack_mark;
// Set by the first clean-up, before anything else it does. From then on the
// main thread writes nothing more into the unpack directory (it looks
// between files and between chunks) and starts no child.
extern std::atomic<bool> shared_cleanup_begun;

// Back to the state of a process that has just started: the one reset of the
// launcher's logic, for the unit tests and the fuzz targets.
void reset_shared_state();
