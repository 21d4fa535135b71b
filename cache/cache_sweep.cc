/*
 * Walks the product's cache folder once against the key this run uses. Published trees of other
 * keys are renamed away under a handle that shares nothing, then removed; leftover unpacking and
 * removing folders of ended runs are removed in place; memos naming a missing tree are deleted.
 * All paths go through file-level static buffers, so calls must not overlap.
 */
#include "cache/cache_sweep.h"

#include "common/text.h"
#include "platform/platform.h"
#include "supervision/sweep.h"

static char16_t listing_pattern[REMOVAL_PATH_CAPACITY];
static char16_t candidate[REMOVAL_PATH_CAPACITY];
static char16_t taken_away[REMOVAL_PATH_CAPACITY];
static char16_t memo_target[REMOVAL_PATH_CAPACITY];

static bool is_memo_name(const char16_t* name) {
  static const char16_t prefix[] = u"launcher_";
  for (int i = 0; prefix[i] != 0; i++) {
    if (name[i] != prefix[i]) return false;
  }
  size_t length = text_length(name);
  // Needs the "launcher_" prefix, at least one unit of id and the ".key" ending: 9 + 1 + 4 units.
  return length > 13 && text_compare(name + length - 4, u".key") == 0;
}

static bool same_key(ContentKey a, ContentKey b) {
  return a.high == b.high && a.low == b.low;
}

// Takes the tree at `candidate` away under a name of this run's, while an
// opening that shares nothing holds it, so that no instance can mark it in
// between; then removes it. Nothing happens when any process holds it.
static bool take_away_and_remove(TreeWalk* walk, const char16_t* holder,
                                 const char16_t* run_suffix, int number) {
  // Share mode 0 makes the open fail while any other handle is on the tree and keeps new ones out
  // until the close; delete access is what a rename by handle requires.
  os_handle probe = os_create_file(
      candidate, OS_DELETE | OS_FILE_READ_ATTRIBUTES, 0, OS_OPEN_EXISTING,
      OS_FILE_FLAG_BACKUP_SEMANTICS | OS_FILE_FLAG_OPEN_REPARSE_POINT);
  if (probe == OS_INVALID_HANDLE) return false;
  os_file_information opened;
  // Checked again on the handle, since the listing's attributes may be stale, and a link is never
  // moved.
  bool folder = os_get_file_information(probe, &opened) &&
                (opened.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                (opened.attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  char16_t name[CACHE_NAME_CAPACITY];
  copy_bounded(name, u"removing_", CACHE_NAME_CAPACITY);
  append_bounded(name, run_suffix, CACHE_NAME_CAPACITY);
  // One digit suffices: the number is the count of removals so far, below
  // CACHE_SWEEP_MOST_REMOVED, so names within a sweep differ. The removing shape lets a later
  // sweep finish the tree if this run ends first.
  char digits[4] = {'_', (char)('0' + number % 10), 0, 0};
  append_narrow(name, digits, CACHE_NAME_CAPACITY);
  bool moved = false;
  if (folder && text_length(holder) + 1 + text_length(name) + 1 <=
                    REMOVAL_PATH_CAPACITY) {
    copy_bounded(taken_away, holder, REMOVAL_PATH_CAPACITY);
    append_unit_bounded(taken_away, u'\\', REMOVAL_PATH_CAPACITY);
    append_bounded(taken_away, name, REMOVAL_PATH_CAPACITY);
    moved = os_rename_by_handle(probe, taken_away);
  }
  os_close_handle(probe);
  if (moved) remove_tree(walk, taken_away);
  return moved;
}

void sweep_product_folder(TreeWalk* walk, const CachedTree* tree,
                          const char16_t* run_suffix) {
  static char16_t holder[REMOVAL_PATH_CAPACITY];
  if (!make_verbatim_path(holder, tree->product_folder,
                          REMOVAL_PATH_CAPACITY)) {
    return;
  }
  size_t holder_length = text_length(holder);
  // Room for "\*" and the terminator.
  if (holder_length + 3 > REMOVAL_PATH_CAPACITY) return;
  copy_bounded(listing_pattern, holder, REMOVAL_PATH_CAPACITY);
  append_bounded(listing_pattern, u"\\*", REMOVAL_PATH_CAPACITY);
  os_find_data found;
  os_handle listing = os_find_first_file(listing_pattern, &found);
  if (listing == OS_INVALID_HANDLE) return;
  int removed = 0;
  // Counts the first entry; an overlong name skipped by continue still counts, since continue goes
  // to the loop's test.
  int listed = 1;
  do {
    if (holder_length + 1 + text_length(found.name) + 1 >
        REMOVAL_PATH_CAPACITY) {
      continue;
    }
    copy_bounded(candidate, holder, REMOVAL_PATH_CAPACITY);
    append_unit_bounded(candidate, u'\\', REMOVAL_PATH_CAPACITY);
    append_bounded(candidate, found.name, REMOVAL_PATH_CAPACITY);
    bool folder = (found.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                  (found.attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    CacheEntry entry = parse_cache_entry(found.name);
    // The tree with this run's own key is kept, as is a published name on a file or a link.
    if (folder && entry.kind == CACHE_ENTRY_PUBLISHED &&
        !same_key(entry.key, tree->key)) {
      if (take_away_and_remove(walk, holder, run_suffix, removed)) removed++;
    } else if (folder && (entry.kind == CACHE_ENTRY_UNPACKING ||
                          entry.kind == CACHE_ENTRY_REMOVING)) {
      // Removed in place, without the rename, only when its process id and start stamp name no
      // live run and nothing holds it.
      if (!run_parent_alive(entry.process_id, entry.start_stamp) &&
          nobody_holds_folder(candidate)) {
        remove_tree(walk, candidate);
        removed++;
      }
    } else if (!folder &&
               (found.attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
               is_memo_name(found.name)) {
      // A memo whose tree is gone.
      char16_t published[PUBLISHED_NAME_CAPACITY];
      // A published name too long to join keeps its memo.
      if (read_memo_file(candidate, published) &&
          holder_length + 1 + text_length(published) + 1 <=
              REMOVAL_PATH_CAPACITY) {
        copy_bounded(memo_target, holder, REMOVAL_PATH_CAPACITY);
        append_unit_bounded(memo_target, u'\\', REMOVAL_PATH_CAPACITY);
        append_bounded(memo_target, published, REMOVAL_PATH_CAPACITY);
        if (os_get_file_attributes(memo_target) == OS_INVALID_FILE_ATTRIBUTES) {
          os_delete_file(candidate);
        }
      }
    }
    // Only removed trees count toward the limit, not deleted memos.
    if (removed >= CACHE_SWEEP_MOST_REMOVED) break;
  } while (listed++ < SWEEP_MOST_LISTED && os_find_next_file(listing, &found));
  os_find_close(listing);
}
