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

// The own executable's path in the three forms a run needs, each read anew
// from the system.
// As the system gives it, into LAUNCH_PATH_CAPACITY units: the path the
// child is started with. None at all aborts.
void own_launch_path(char16_t* out);
// With its directories in short form, into MODULE_PATH_CAPACITY units: the
// form in which a parent publishes its folder.
void own_plain_module_path(char16_t* out);
// Canonical (final path, directories in short form), into
// MODULE_PATH_CAPACITY units: to compare with a parent's image path.
void own_resolved_module_path(char16_t* out);
