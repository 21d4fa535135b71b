/*
 * Unpacks the archive for the parent in two steps that share static buffers and one directory
 * memo. make_unpack_directory must come first: it checks the first entry on a copy of the archive
 * and starts the memo. unpack_attached_archive then reads entries from the real cursor and writes
 * each file chunk by chunk, polling the stop flag between files and between chunks. With a key,
 * hashed marks how far the archive has gone into it, so every byte reaches the key once and in
 * order, names and sizes included.
 */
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

// Feeds the key with the archive's bytes up to where it has been read.
static void add_read_bytes(const AttachedArchive* archive, ContentHasher* key,
                           uint64_t* hashed) {
  if (key == nullptr) return;
  // Feeds everything from the last hashed byte up to the cursor. Names and size fields therefore
  // ride along with the next chunk, and an empty file's fields wait for the one after it.
  add_to_content_key(key, archive->bytes + *hashed, archive->cursor - *hashed);
  *hashed = archive->cursor;
}

// False when told to stop before the file is whole.
static bool unpack_data(AttachedArchive* archive, os_handle file, uint64_t size,
                        const std::atomic<bool>* stop, ContentHasher* key,
                        uint64_t* hashed) {
  uint64_t remaining = size;
  while (remaining > 0) {
    // This is checked before each chunk, so a stop leaves a partly written file, which the caller
    // closes.
    if (stop->load()) return false;
    size_t chunk = remaining < (uint64_t)STAGING_BUFFER_SIZE
                       ? (size_t)remaining
                       : (size_t)STAGING_BUFFER_SIZE;
    memcpy(staging_buffer, read_entry_data(archive, chunk), chunk);
    add_read_bytes(archive, key, hashed);
    uint32_t written = 0;
    if (!os_write_file(file, staging_buffer, (uint32_t)chunk, &written)) {
      fatal_system_error("Error, couldn't unpack file to target path.",
                         os_get_last_error());
    }
    remaining -= chunk;
  }
  return true;
}

// The child reads the main module's path into a smaller buffer.
static void refuse_long_main_module_path(const char16_t* path) {
  // The test counts the length plus its terminator, so 1023 units fit and 1024 do not.
  if (text_length(path) + 1 > MAIN_MODULE_PATH_CAPACITY) silent_abort();
}

static void refuse_damaged_size(const AttachedArchive* archive, uint64_t size) {
  if (!entry_data_fits(archive, size)) {
    fatal_message(
        "Error, attached data is damaged: a file's data run past its end.");
  }
}

void make_unpack_directory(const AttachedArchive* archive,
                           const char16_t* unpack_directory,
                           const char16_t* home_folder) {
  // Works on a copy, so the caller's cursor stays just past the header and the unpacking reads
  // this entry again.
  AttachedArchive first = *archive;
  if (!read_entry_name(&first, entry_name)) {
    fatal_message("Error, attached data holds no files.");
  }
  entry_target_path(target_path, TARGET_PATH_CAPACITY, unpack_directory,
                    entry_name);
  refuse_long_main_module_path(target_path);
  refuse_damaged_size(&first, read_entry_size(&first));
  // The memo lives on for unpack_attached_archive, so directories made here are not asked for
  // again.
  start_directory_memo(&directory_memo, home_folder);
  // The unpack directory is passed as if it were a file, which makes its ancestors; the next line
  // then makes the directory itself.
  ensure_parent_directories(&directory_memo, unpack_directory);
  ensure_directory(&directory_memo, unpack_directory);
}

UnpackEnd unpack_attached_archive(AttachedArchive* archive,
                                  const char16_t* unpack_directory,
                                  const std::atomic<bool>* stop,
                                  ContentHasher* key) {
  uint64_t hashed = 0;
  for (bool first = true;; first = false) {
    if (stop->load()) return UNPACK_STOPPED;
    if (!read_entry_name(archive, entry_name)) {
      if (first) fatal_message("Error, attached data holds no files.");
      // Everything from the last chunk on, end marker and trailer too, goes into the key at once.
      if (key != nullptr) {
        add_to_content_key(key, archive->bytes + hashed,
                           archive->size - hashed);
      }
      return UNPACK_COMPLETE;
    }
    entry_target_path(target_path, TARGET_PATH_CAPACITY, unpack_directory,
                      entry_name);
    // Later entries may use all of TARGET_PATH_CAPACITY.
    if (first) refuse_long_main_module_path(target_path);
    uint64_t size = read_entry_size(archive);
    refuse_damaged_size(archive, size);
    ensure_parent_directories(&directory_memo, target_path);
    os_handle file = os_create_file(target_path, OS_GENERIC_WRITE,
                                    OS_FILE_SHARE_WRITE, OS_CREATE_ALWAYS, 0);
    if (file == OS_INVALID_HANDLE) fatal_open_for_writing(target_path);
    bool whole = unpack_data(archive, file, size, stop, key, &hashed);
    os_close_handle(file);
    if (!whole) return UNPACK_STOPPED;
  }
}
