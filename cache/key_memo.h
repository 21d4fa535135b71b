// Remembering an executable's archive key, so that a start need not read the
// whole archive to know it. The memo is a file in the product's cache folder,
// named by the executable file's identity (its volume and file index), that
// says what the key was while the file had this size and this time of last
// change and the archive this size. Rewriting the resource (a new archive)
// changes the file, so the memo no longer holds and the key is computed
// afresh; what it does not see is a change that keeps size and time alike.
#pragma once

#include <stdint.h>

#include "cache/cache_names.h"

enum {
  KEY_MEMO_PATH_CAPACITY = 2048,
  KEY_MEMO_TEXT_CAPACITY = 256,
};

struct KeyMemo {
  char16_t path[KEY_MEMO_PATH_CAPACITY];
  // What the memo must say before the published folder's name.
  char16_t expected[KEY_MEMO_TEXT_CAPACITY];
};

// Describes the executable at `launch_path`, whose archive is
// `archive_size` bytes, and names its memo in `product_folder`. False when
// the executable's identity cannot be read: there is then no memo.
bool describe_launcher_file(const char16_t* launch_path, uint64_t archive_size,
                            const char16_t* product_folder, KeyMemo* memo);
// The published folder's name the memo gives, into PUBLISHED_NAME_CAPACITY
// units; false when there is no memo, or it holds for another file.
bool read_key_memo(const KeyMemo* memo, char16_t* published);
// Writes the memo whole or not at all (a file beside it named with
// `run_suffix`, then moved into place); failures are quiet.
void write_key_memo(const KeyMemo* memo, const char16_t* published,
                    const char16_t* run_suffix);
// The published folder's name a memo file at `path` gives; false when it is
// not a memo.
bool read_memo_file(const char16_t* path, char16_t* published);
