// The names of what a cached run keeps below its product's folder,
// {CACHE_DIR}\<company>\<product>:
//   <version>_<key>            a published tree: "files" and the completion
//                              record "complete" inside
//   unpacking_<pid>_<stamp>    a tree being unpacked by that run
//   removing_<pid>_<stamp>_<n> a tree that run took away to remove it
//   launcher_<id>.key          what a launcher file's archive key is
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/content_key.h"

enum {
  CACHE_NAME_CAPACITY = 128,
  PUBLISHED_NAME_CAPACITY = CACHE_NAME_CAPACITY + CONTENT_KEY_TEXT_CAPACITY,
};

// `text` as one folder name that names what it says and nothing else: the
// characters a name cannot hold, and any separator, become '_', trailing dots
// and blanks go, a device name gets a leading '_', and an empty, "." or
// ".." text becomes "_". At most CACHE_NAME_CAPACITY - 1 units.
void safe_folder_name(const char16_t* text, char16_t* out);

enum CacheEntryKind {
  CACHE_ENTRY_OTHER,
  CACHE_ENTRY_PUBLISHED,  // <version>_<key>
  CACHE_ENTRY_UNPACKING,  // unpacking_<pid>_<stamp>
  CACHE_ENTRY_REMOVING,   // removing_<pid>_<stamp>_<n>
};

struct CacheEntry {
  CacheEntryKind kind;
  ContentKey key;        // published
  uint32_t process_id;   // unpacking, removing
  uint64_t start_stamp;  // unpacking, removing
};

// What a name in the product's folder is; exactly the shapes above.
CacheEntry parse_cache_entry(const char16_t* name);

// "<version>_<key>" with the version made safe (PUBLISHED_NAME_CAPACITY).
void published_name(const char16_t* version, ContentKey key, char16_t* out);
// CACHE_NAME_CAPACITY each.
void unpacking_name(uint32_t process_id, uint64_t start_stamp, char16_t* out);
void removing_name(uint32_t process_id, uint64_t start_stamp, uint32_t number,
                   char16_t* out);
