// Creating the directories of unpacked files, with a memo of those known to
// exist so that each is created once per run.
#pragma once

#include <stddef.h>

enum {
  DIRECTORY_MEMO_CAPACITY = 1024,
  DIRECTORY_WORK_CAPACITY = 4096,
};

// True when the directory exists afterwards: found in the memo, a bare drive
// ("C:"), created now or already there. The memo is seeded with the profile
// folder at the first call of the run.
bool ensure_directory(const char16_t* path);
// Makes every missing ancestor directory of the file `path`, top first. A
// directory that cannot be made shows when its file cannot be created.
void ensure_parent_directories(const char16_t* path);

// For tests.
size_t directory_memo_count();
const char16_t* directory_memo_entry(size_t index);
void directories_reset();
