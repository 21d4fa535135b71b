// Removing a folder with everything in it, and nothing outside it: a
// depth-first walk over "\\?\" paths that removes links themselves and never
// follows them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

enum {
  // The longest path the system takes, with its terminator.
  REMOVAL_PATH_CAPACITY = 32768,
  // Each level below the root adds at least two units ("\x").
  REMOVAL_MAX_DEPTH = REMOVAL_PATH_CAPACITY / 2,
};

// Writes the "\\?\" form of `path` into `out`. False, with `out` emptied,
// when `path` is not absolute (a drive's "X:\" or a "\\server\share\"), names
// a drive's or a share's root, or holds an empty, "." or ".." component: a
// removal must never be relative to the current directory.
bool make_verbatim_path(char16_t* out, const char16_t* path, size_t capacity);

// The walk's working memory: the path it stands on and the listing open at
// each level. Each caller that may run beside another has its own.
struct TreeWalk {
  char16_t path[REMOVAL_PATH_CAPACITY];
  struct Level {
    os_handle listing;
    uint32_t length;      // of `path` at this level
    uint32_t attributes;  // of this level's folder
  } levels[REMOVAL_MAX_DEPTH];
};

// Removes the folder at the verbatim path `root` and everything below it, as
// far as it can: what cannot be removed (a file in use) stays with the
// folders that hold it, and the rest goes. A link, at the root or below, is
// removed itself and never entered; a file standing at `root` is left alone.
// Reports nothing.
void remove_tree(TreeWalk* walk, const char16_t* root);
