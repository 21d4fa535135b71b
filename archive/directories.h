// Creating the directories of unpacked files, with a memo of those known to
// exist so that each is created once per run.
#pragma once

#include <stddef.h>

enum {
  DIRECTORY_MEMO_CAPACITY = 1024,
  DIRECTORY_WORK_CAPACITY = 4096,
};

// Directories known to exist, each a copy the memo owns. Past its capacity
// nothing more is remembered; the system is then asked each time.
struct DirectoryMemo {
  const char16_t* paths[DIRECTORY_MEMO_CAPACITY];
  size_t count;
};

// An empty memo that knows the home folder, the climbs' usual end.
void start_directory_memo(DirectoryMemo* memo, const char16_t* home_folder);
// True when the directory exists afterwards: found in the memo, a bare drive
// ("C:"), created now or already there.
bool ensure_directory(DirectoryMemo* memo, const char16_t* path);
// Makes every missing ancestor directory of the file `path`, top first. A
// directory that cannot be made shows when its file cannot be created.
void ensure_parent_directories(DirectoryMemo* memo, const char16_t* path);
