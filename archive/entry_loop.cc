/*
 * Walks the attached archive's entries and builds each target path from the unpack directory, a
 * backslash and the entry name. The first entry's path becomes the main module path while that is
 * still empty; a child returns at that point. A parent goes on to create each file and copy its
 * data in through the staging buffer, chunk by chunk. The loop ends at the end marker, and an
 * archive whose first name is already the marker is refused.
 */
#include "archive/entry_loop.h"

#include <string.h>

#include "archive/attached_archive.h"
#include "archive/directories.h"
#include "common/fail.h"
#include "common/run_state.h"
#include "common/text.h"
#include "platform/platform.h"

// One staging buffer serves every chunk of every file: the run allocates
// nothing in proportion to the archive.
static uint8_t staging_buffer[STAGING_BUFFER_SIZE];
static char16_t entry_name[ENTRY_NAME_CAPACITY];
static char16_t target_path[TARGET_PATH_CAPACITY];

static void unpack_data(os_handle file, uint64_t size) {
  uint64_t remaining = size;
  while (remaining > 0) {
    size_t chunk = remaining < (uint64_t)STAGING_BUFFER_SIZE
                       ? (size_t)remaining
                       : (size_t)STAGING_BUFFER_SIZE;
    // Each write is at most STAGING_BUFFER_SIZE bytes, so 100000 bytes go as three chunks of 32768
    // and one of 1696.
    memcpy(staging_buffer, read_entry_data(chunk), chunk);
    uint32_t written = 0;
    if (!os_write_file(file, staging_buffer, (uint32_t)chunk, &written)) {
      fatal_system_error("Error, couldn't unpack file to target path.",
                         os_get_last_error());
    }
    remaining -= chunk;
  }
}

EntryLoopEnd run_entry_loop(bool is_child) {
  for (bool first = true;; first = false) {
    if (!read_entry_name(entry_name)) {
      // first is cleared after every pass, so only a marker where the first name belongs is an
      // error.
      if (first) fatal_message("Error, attached data holds no files.");
      return ENTRY_LOOP_ALL_UNPACKED;
    }
    target_path[0] = 0;
    copy_bounded(target_path, unpack_directory, TARGET_PATH_CAPACITY);
    append_bounded(target_path, u"\\", TARGET_PATH_CAPACITY);
    append_bounded(target_path, entry_name, TARGET_PATH_CAPACITY);
    if (main_module_path[0] == 0) {
      copy_bounded(main_module_path, target_path, MAIN_MODULE_PATH_CAPACITY);
      if (is_child) return ENTRY_LOOP_MAIN_MODULE_NAMED;
    }
    uint64_t size = read_entry_size();
    if (!entry_data_fits(size)) {
      fatal_message(
          "Error, attached data is damaged: a file's data run past its end.");
    }
    ensure_parent_directories(target_path);
    os_handle file = os_create_file(target_path, OS_GENERIC_WRITE,
                                    OS_FILE_SHARE_WRITE, OS_CREATE_ALWAYS, 0);
    if (file == OS_INVALID_HANDLE) fatal_open_for_writing(target_path);
    unpack_data(file, size);
    os_close_handle(file);
  }
}
