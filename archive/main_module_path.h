// Where entries lie once unpacked, and the child's way to the main module.
#pragma once

#include <stddef.h>

#include "archive/attached_archive.h"

// The child keeps the main module's path in this many units; the parent
// refuses a first entry whose path would not fit, before it writes anything.
enum { MAIN_MODULE_PATH_CAPACITY = 1024 };

// The unpack directory, a backslash and the entry's name. A path that does
// not fit `capacity` aborts.
void entry_target_path(char16_t* out, size_t capacity,
                       const char16_t* unpack_directory, const char16_t* name);

// Child: the path of the archive's first entry, the main module, which the
// parent has unpacked below `unpack_directory`; into MAIN_MODULE_PATH_CAPACITY
// units. Reads the first name only, from just past the header; an archive
// without entries ends the launcher.
void main_module_path_of(AttachedArchive* archive,
                         const char16_t* unpack_directory, char16_t* out);
