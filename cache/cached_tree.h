// The cached mode: the application's tree kept below
// {CACHE_DIR}\<company>\<product>\<version>_<key> and reused by every start
// of the same archive, checked each time.
//
// A first start (cold) unpacks into unpacking_<pid>_<stamp> beside it, writes
// the completion record "complete" last, and publishes the folder with one
// rename; a start that loses that race to another uses the winner's folder
// and removes its own. A later start (warm) reads no file data from the
// archive: it checks the record and every file's presence and size against
// the archive's index, and repairs what is missing or of another size, each
// file written beside its place and moved over it, so that a run of another
// instance from the same folder never sees a file half written. It does not
// see a file whose content changed but not its size; that would take reading
// every byte of the tree and of the archive.
#pragma once

#include <stdint.h>

#include "archive/attached_archive.h"
#include "cache/cache_names.h"
#include "cache/key_memo.h"
#include "common/content_key.h"
#include "supervision/remove_tree.h"

enum { CACHE_PATH_CAPACITY = 2048 };

struct CachedTree {
  char16_t product_folder[CACHE_PATH_CAPACITY];  // {CACHE_DIR}\<co>\<product>
  char16_t published_name[PUBLISHED_NAME_CAPACITY];
  char16_t published[CACHE_PATH_CAPACITY];  // the product folder's <name>
  char16_t files[CACHE_PATH_CAPACITY];      // the tree: the unpack directory
  ContentKey key;
  KeyMemo memo;
  bool key_known;       // and the tree's names with it
  bool key_remembered;  // the memo gave the key
};

// Where the tree of this archive is, from the executable's own identity and
// the archive's key: remembered, or else computed from every byte when
// `compute_key` (the child). Without the key the parent learns it while it
// unpacks (prepare_cached_tree). False when the cache folder cannot be had.
bool find_cached_tree(const AttachedArchive* archive,
                      const char16_t* launch_path, bool compute_key,
                      CachedTree* tree);

// The parent: a published tree, whole, marked for this run (the child
// inherits the mark): reused and repaired, or unpacked and published.
// `run_suffix` ("<pid>_<stamp>") names what this run writes beside. A
// clean-up that begins during the unpacking stops it for good and removes
// what was written; the run then ends stopped. Failures end the launcher.
void prepare_cached_tree(const AttachedArchive* archive, CachedTree* tree,
                         const char16_t* home_folder,
                         const char16_t* run_suffix);
