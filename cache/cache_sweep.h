// At the end of a cached run: what the product's cache folder holds that no
// run needs any more goes. The trees of other keys that no running instance
// holds (each is first taken away by a rename, so that no start can begin to
// use it while it is removed); folders that runs left half unpacked or half
// removed, once their parent is gone and nothing holds them; memos that name
// a tree no longer there. Never a link, never anything of another shape.
// Bounded like the sweep of per-run folders, and quiet.
#pragma once

#include "cache/cached_tree.h"

enum { CACHE_SWEEP_MOST_REMOVED = 8 };

void sweep_product_folder(TreeWalk* walk, const CachedTree* tree,
                          const char16_t* run_suffix);
