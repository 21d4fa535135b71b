/*
 * Builds an entry's unpacked path. For the child it reads only the archive's first name to give
 * the main module's path, and the cursor stays just past that name.
 */
#include "archive/main_module_path.h"

#include "common/fail.h"
#include "common/text.h"

void entry_target_path(char16_t* out, size_t capacity,
                       const char16_t* unpack_directory, const char16_t* name) {
  copy_bounded(out, unpack_directory, capacity);
  append_bounded(out, u"\\", capacity);
  append_bounded(out, name, capacity);
}

void main_module_path_of(AttachedArchive* archive,
                         const char16_t* unpack_directory, char16_t* out) {
  static char16_t name[ENTRY_NAME_CAPACITY];
  if (!read_entry_name(archive, name)) {
    fatal_message("Error, attached data holds no files.");
  }
  entry_target_path(out, MAIN_MODULE_PATH_CAPACITY, unpack_directory, name);
}
