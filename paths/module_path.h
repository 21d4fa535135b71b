// The launcher's own executable path in the forms it needs, and the
// canonical form in which two paths of one file compare equal.
#pragma once

#include <stdint.h>

enum {
  MODULE_PATH_CAPACITY = 4097,
  LAUNCH_PATH_CAPACITY = 4096,
};

// Replaces `path` with the file's final path (links resolved), the "\\?\"
// and "\\?\UNC\" prefixes removed where a plain path exists. A file that
// cannot be opened aborts.
void resolve_final_path(char16_t* path, uint32_t capacity);
// The directory part in short (8.3) form; the last component exactly as
// written.
void make_short_dir_path(char16_t* path, uint32_t capacity);

// Each filled on first use, then unchanged.
const char16_t* get_resolved_module_path();
const char16_t* get_plain_module_path();
const char16_t* get_launch_path();

// For tests: empties the three cached paths.
void module_path_reset();
