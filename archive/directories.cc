#include "archive/directories.h"

#include "common/fail.h"
#include "common/text.h"
#include "paths/path_spec.h"
#include "platform/platform.h"

static const char16_t* memo[DIRECTORY_MEMO_CAPACITY];
static size_t memo_count;

// Keeps a copy of `path`; a copy that cannot be made is not kept, so the memo
// holds only entries it can compare.
static void remember(const char16_t* path) {
  if (memo_count >= DIRECTORY_MEMO_CAPACITY) return;
  size_t length = text_length(path);
  char16_t* copy = (char16_t*)os_allocate((length + 1) * sizeof(char16_t));
  if (copy == nullptr) return;
  copy_bounded(copy, path, length + 1);
  memo[memo_count++] = copy;
}

static void seed_memo() {
  static const char16_t home_spec[] = u"{HOME}";
  static char16_t home[DIRECTORY_WORK_CAPACITY];
  if (!expand_path_spec(home, home_spec, DIRECTORY_WORK_CAPACITY)) {
    fatal_expand_spec(home_spec);
  }
  remember(home);
}

bool ensure_directory(const char16_t* path) {
  if (memo_count == 0) seed_memo();
  for (size_t i = 0; i < memo_count; i++) {
    if (text_compare(memo[i], path) == 0) return true;
  }
  if (path[0] != 0 && path[1] == u':' && path[2] == 0) return true;
  if (!os_create_directory(path) &&
      os_get_last_error() != OS_ERROR_ALREADY_EXISTS) {
    return false;
  }
  remember(path);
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
void ensure_parent_directories(const char16_t* path) {
  static char16_t work[DIRECTORY_WORK_CAPACITY];
  for (char16_t& unit : work) unit = 0;
  copy_bounded(work, path, DIRECTORY_WORK_CAPACITY);
  size_t full_length = text_length(work);
  if (!cut_at_last_backslash(work)) return;
  size_t failed_levels = 0;
  bool reached_top = false;
  while (!ensure_directory(work)) {
    failed_levels++;
    if (!cut_at_last_backslash(work)) {
      reached_top = true;
      break;
    }
  }
  // The topmost level that failed is tried once more as it stands.
  size_t retries = failed_levels;
  if (reached_top) {
    ensure_directory(work);
    retries--;
  }
  for (; retries > 0; retries--) {
    size_t length = text_length(work);
    if (length >= full_length) break;
    work[length] = u'\\';
    ensure_directory(work);
  }
}

size_t directory_memo_count() { return memo_count; }

const char16_t* directory_memo_entry(size_t index) { return memo[index]; }

void directories_reset() {
  for (size_t i = 0; i < memo_count; i++) os_release((void*)memo[i]);
  memo_count = 0;
}
