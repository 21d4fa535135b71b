#include "supervision/sweep.h"

#include "common/decimal.h"
#include "common/text.h"

bool parse_run_folder_name(const char16_t* name, uint32_t* process_id,
                           uint64_t* start_stamp) {
  static const char16_t prefix[] = u"onefile_";
  for (int i = 0; prefix[i] != 0; i++) {
    if (name[i] != prefix[i]) return false;
  }
  const char16_t* id = name + 8;
  const char16_t* separator = id;
  while (*separator != 0 && *separator != u'_') separator++;
  if (*separator != u'_') return false;
  const char16_t* stamp = separator + 1;
  const char16_t* end = stamp + text_length(stamp);
  uint64_t id_value = 0, stamp_value = 0;
  if (!parse_plain_decimal(id, separator, 0xFFFFFFFFull, &id_value) ||
      !parse_plain_decimal(stamp, end, 0xFFFFFFFFFFFFFFFFull, &stamp_value)) {
    return false;
  }
  *process_id = (uint32_t)id_value;
  *start_stamp = stamp_value;
  return true;
}

bool spec_names_run_folders(const char16_t* spec) {
  static const char16_t shape[] = u"\\onefile_{PID}_{TIME}";
  size_t length = text_length(spec), shape_length = text_length(shape);
  return length > shape_length &&
         text_compare(spec + length - shape_length, shape) == 0;
}

// The parent of that run is alive: its process exists and was created before
// the stamp it took (a process that took over the id later was created after
// it). A parent has its folder marked from the moment it made it; this
// covers the moment in between.
bool run_parent_alive(uint32_t process_id, uint64_t start_stamp) {
  os_handle process =
      os_open_process(OS_PROCESS_QUERY_LIMITED_INFORMATION, process_id);
  if (process == nullptr) return false;
  uint64_t created = os_get_process_creation_time(process);
  os_close_handle(process);
  return created != 0 && created <= start_stamp;
}

// No process holds the folder's mark: an opening that shares nothing
// succeeds. It must also reach the folder itself, not a link put in its
// place meanwhile.
bool nobody_holds_folder(const char16_t* path) {
  os_handle probe = os_create_file(
      path, OS_DELETE | OS_FILE_READ_ATTRIBUTES, 0, OS_OPEN_EXISTING,
      OS_FILE_FLAG_BACKUP_SEMANTICS | OS_FILE_FLAG_OPEN_REPARSE_POINT);
  if (probe == OS_INVALID_HANDLE) return false;
  os_file_information opened;
  bool read = os_get_file_information(probe, &opened);
  os_close_handle(probe);
  return read && (opened.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (opened.attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

void sweep_finished_runs(TreeWalk* walk, const char16_t* unpack_directory) {
  // Main thread only: these are this file's own.
  static char16_t holder[REMOVAL_PATH_CAPACITY];
  static char16_t candidate[REMOVAL_PATH_CAPACITY];
  if (!make_verbatim_path(holder, unpack_directory, REMOVAL_PATH_CAPACITY)) {
    return;
  }
  char16_t* own_name = text_find_last(holder, u'\\');
  if (own_name == nullptr) return;
  *own_name++ = 0;
  size_t holder_length = text_length(holder);
  // The listing's pattern, then each candidate, are built after the holder.
  copy_bounded(candidate, holder, REMOVAL_PATH_CAPACITY);
  if (holder_length + 3 > REMOVAL_PATH_CAPACITY) return;
  append_bounded(candidate, u"\\*", REMOVAL_PATH_CAPACITY);
  os_find_data found;
  os_handle listing = os_find_first_file(candidate, &found);
  if (listing == OS_INVALID_HANDLE) return;
  int removed = 0;
  int listed = 1;
  uint64_t started = os_get_tick_count();
  do {
    uint32_t process_id;
    uint64_t start_stamp;
    if ((found.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (found.attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        !parse_run_folder_name(found.name, &process_id, &start_stamp) ||
        text_compare(found.name, own_name) == 0) {
      continue;
    }
    if (os_get_tick_count() - started >= SWEEP_MOST_MILLISECONDS) break;
    if (run_parent_alive(process_id, start_stamp)) continue;
    candidate[holder_length] = 0;
    if (holder_length + 1 + text_length(found.name) + 1 >
        REMOVAL_PATH_CAPACITY) {
      continue;
    }
    append_bounded(candidate, u"\\", REMOVAL_PATH_CAPACITY);
    append_bounded(candidate, found.name, REMOVAL_PATH_CAPACITY);
    if (!nobody_holds_folder(candidate)) continue;
    remove_tree(walk, candidate);
    if (++removed == SWEEP_MOST_REMOVED) break;
  } while (listed++ < SWEEP_MOST_LISTED && os_find_next_file(listing, &found));
  os_find_close(listing);
}
