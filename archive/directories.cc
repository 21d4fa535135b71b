#include "archive/directories.h"

#include "common/text.h"
#include "platform/platform.h"

// Keeps a copy of `path`; a copy that cannot be made is not kept, so the memo
// holds only entries it can compare.
static void remember(DirectoryMemo* memo, const char16_t* path) {
  if (memo->count >= DIRECTORY_MEMO_CAPACITY) return;
  size_t length = text_length(path);
  char16_t* copy = (char16_t*)os_allocate((length + 1) * sizeof(char16_t));
  if (copy == nullptr) return;
  copy_bounded(copy, path, length + 1);
  memo->paths[memo->count++] = copy;
}

void start_directory_memo(DirectoryMemo* memo, const char16_t* home_folder) {
  memo->count = 0;
  remember(memo, home_folder);
}

bool ensure_directory(DirectoryMemo* memo, const char16_t* path) {
  for (size_t i = 0; i < memo->count; i++) {
    if (text_compare(memo->paths[i], path) == 0) return true;
  }
  if (path[0] != 0 && path[1] == u':' && path[2] == 0) return true;
  if (!os_create_directory(path) &&
      os_get_last_error() != OS_ERROR_ALREADY_EXISTS) {
    return false;
  }
  remember(memo, path);
  return true;
}

// Cuts `work` at its last backslash, never at its first character; false when
// there is none.
static bool cut_at_last_backslash(char16_t* work) {
  for (size_t at = text_length(work); at > 1; at--) {
    if (work[at - 1] == u'\\') {
      work[at - 1] = 0;
      return true;
    }
  }
  return false;
}

// The climb goes up one directory per missing level until one is known,
// is a drive or can be created, then creates the missing ones on the way
// down, top first. One work buffer, with the cut backslashes put back one by
// one on the way down, does what a recursion with a copy per level would.
void ensure_parent_directories(DirectoryMemo* memo, const char16_t* path) {
  static char16_t work[DIRECTORY_WORK_CAPACITY];
  for (char16_t& unit : work) unit = 0;
  copy_bounded(work, path, DIRECTORY_WORK_CAPACITY);
  size_t full_length = text_length(work);
  if (!cut_at_last_backslash(work)) return;
  size_t failed_levels = 0;
  bool reached_top = false;
  while (!ensure_directory(memo, work)) {
    failed_levels++;
    if (!cut_at_last_backslash(work)) {
      reached_top = true;
      break;
    }
  }
  // The topmost level that failed is tried once more as it stands.
  size_t retries = failed_levels;
  if (reached_top) {
    ensure_directory(memo, work);
    retries--;
  }
  for (; retries > 0; retries--) {
    size_t length = text_length(work);
    if (length >= full_length) break;
    work[length] = u'\\';
    ensure_directory(memo, work);
  }
}
