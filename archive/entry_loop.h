// The entry loop: every file of the attached archive written below the
// unpack directory (parent), or only the first entry named (child).
#pragma once

enum EntryLoopEnd {
  // Parent: every entry unpacked, the end marker reached.
  ENTRY_LOOP_ALL_UNPACKED,
  // Child: the main module path is set; nothing was written.
  ENTRY_LOOP_MAIN_MODULE_NAMED,
};

// Reads from the archive cursor just past the header. Failures end the
// launcher; an archive without entries is refused before anything is written.
EntryLoopEnd run_entry_loop(bool is_child);

enum { STAGING_BUFFER_SIZE = 32768, TARGET_PATH_CAPACITY = 4096 };
