// Removing what runs that are over left behind: the unpack folder of a
// parent that was killed or crashed, of a run whose file was held past the
// last removal attempt, of a stop during unpacking. Done by each parent once
// its child is started, so that it costs the application no start-up time.
#pragma once

#include <stdint.h>

#include "platform/platform.h"
#include "supervision/remove_tree.h"

enum {
  // Bounds of one start's sweep: entries of the temporary folder looked at,
  // folders removed (each with one walk; what stays waits for a later
  // start), and the time after which no further removal begins.
  SWEEP_MOST_LISTED = 4096,
  SWEEP_MOST_REMOVED = 32,
  SWEEP_MOST_MILLISECONDS = 1000,
};

// Whether `name` is exactly an unpack folder's name: "onefile_", the
// parent's process id, "_", its start stamp, both plain decimal (digits
// only, without a leading zero); gives the two numbers.
bool parse_run_folder_name(const char16_t* name, uint32_t* process_id,
                           uint64_t* start_stamp);

// Whether the unpack folders that `spec` names have the shape above, as the
// launcher's own "{TEMP}\onefile_{PID}_{TIME}": only then is there a sweep.
bool spec_names_run_folders(const char16_t* spec);

// Whether the parent that made a folder of this id and start stamp runs:
// its process exists and was created before the stamp it took.
bool run_parent_alive(uint32_t process_id, uint64_t start_stamp);
// Whether no process holds a mark on the folder at `path` (verbatim): an
// opening of it that shares nothing succeeds, and reaches the folder itself,
// not a link put in its place.
bool nobody_holds_folder(const char16_t* path);

// Removes from the folder that holds `unpack_directory` the unpack folders
// of runs that are over: folders, never files or links, of exactly that
// shape, whose parent is gone and which no process of their run holds any
// more (every process of a run holds the folder's mark, the child by
// inheritance). Reports nothing.
void sweep_finished_runs(TreeWalk* walk, const char16_t* unpack_directory);
