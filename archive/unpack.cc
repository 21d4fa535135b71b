#include "archive/unpack.h"

#include <string.h>

#include "archive/directories.h"
#include "archive/main_module_path.h"
#include "common/fail.h"
#include "common/text.h"
#include "platform/platform.h"

// One staging buffer serves every chunk of every file: the run allocates
// nothing in proportion to the archive.
static uint8_t staging_buffer[STAGING_BUFFER_SIZE];
static char16_t entry_name[ENTRY_NAME_CAPACITY];
static char16_t target_path[TARGET_PATH_CAPACITY];
static DirectoryMemo directory_memo;

static void unpack_data(AttachedArchive* archive, os_handle file,
                        uint64_t size) {
  uint64_t remaining = size;
  while (remaining > 0) {
    size_t chunk = remaining < (uint64_t)STAGING_BUFFER_SIZE
                       ? (size_t)remaining
                       : (size_t)STAGING_BUFFER_SIZE;
    memcpy(staging_buffer, read_entry_data(archive, chunk), chunk);
    uint32_t written = 0;
    if (!os_write_file(file, staging_buffer, (uint32_t)chunk, &written)) {
      fatal_system_error("Error, couldn't unpack file to target path.",
                         os_get_last_error());
    }
    remaining -= chunk;
  }
}

void unpack_attached_archive(AttachedArchive* archive,
                             const char16_t* unpack_directory,
                             const char16_t* home_folder) {
  start_directory_memo(&directory_memo, home_folder);
  for (bool first = true;; first = false) {
    if (!read_entry_name(archive, entry_name)) {
      if (first) fatal_message("Error, attached data holds no files.");
      return;
    }
    entry_target_path(target_path, TARGET_PATH_CAPACITY, unpack_directory,
                      entry_name);
    // The child reads the main module's path into a smaller buffer.
    if (first && text_length(target_path) + 1 > MAIN_MODULE_PATH_CAPACITY) {
      silent_abort();
    }
    uint64_t size = read_entry_size(archive);
    if (!entry_data_fits(archive, size)) {
      fatal_message(
          "Error, attached data is damaged: a file's data run past its end.");
    }
    ensure_parent_directories(&directory_memo, target_path);
    os_handle file = os_create_file(target_path, OS_GENERIC_WRITE,
                                    OS_FILE_SHARE_WRITE, OS_CREATE_ALWAYS, 0);
    if (file == OS_INVALID_HANDLE) fatal_open_for_writing(target_path);
    unpack_data(archive, file, size);
    os_close_handle(file);
  }
}
