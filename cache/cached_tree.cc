#include "cache/cached_tree.h"

#include "archive/directories.h"
#include "archive/main_module_path.h"
#include "archive/unpack.h"
#include "common/fail.h"
#include "common/own_identity.h"
#include "common/text.h"
#include "paths/path_spec.h"
#include "platform/platform.h"
#include "supervision/shared_state.h"
#include "supervision/supervision.h"

enum {
  // Room left below the product folder for what a tree's paths add.
  PRODUCT_FOLDER_MOST = CACHE_PATH_CAPACITY - 256,
  // Tries to mark or publish the tree before giving up: another start may be
  // taking a folder of the same name away, or publishing one, meanwhile.
  PREPARE_TRIES = 4,
  PREPARE_PAUSE_MILLISECONDS = 50,
  WRITE_CHUNK = 1 << 20,
};

static const char16_t COMPLETION_RECORD[] = u"\\complete";
static const char16_t TREE_FOLDER[] = u"\\files";

// `folder` + "\" + `name` into `out`, or false when it does not fit.
static bool join(char16_t* out, const char16_t* folder, const char16_t* name,
                 size_t capacity) {
  if (text_length(folder) + 1 + text_length(name) + 1 > capacity) return false;
  copy_bounded(out, folder, capacity);
  append_unit_bounded(out, u'\\', capacity);
  append_bounded(out, name, capacity);
  return true;
}

static bool name_tree(CachedTree* tree) {
  if (!join(tree->published, tree->product_folder, tree->published_name,
            CACHE_PATH_CAPACITY)) {
    return false;
  }
  copy_bounded(tree->files, tree->published, CACHE_PATH_CAPACITY);
  append_bounded(tree->files, TREE_FOLDER, CACHE_PATH_CAPACITY);
  return true;
}

bool find_cached_tree(const AttachedArchive* archive,
                      const char16_t* launch_path, bool compute_key,
                      CachedTree* tree) {
  if (!expand_path_spec(tree->product_folder, u"{CACHE_DIR}",
                        CACHE_PATH_CAPACITY)) {
    return false;
  }
  const OwnIdentity* identity = own_identity();
  char16_t company[CACHE_NAME_CAPACITY], product[CACHE_NAME_CAPACITY];
  safe_folder_name(identity->company, company);
  safe_folder_name(identity->product, product);
  if (text_length(tree->product_folder) + 2 * CACHE_NAME_CAPACITY >
      PRODUCT_FOLDER_MOST) {
    return false;
  }
  append_unit_bounded(tree->product_folder, u'\\', CACHE_PATH_CAPACITY);
  append_bounded(tree->product_folder, company, CACHE_PATH_CAPACITY);
  append_unit_bounded(tree->product_folder, u'\\', CACHE_PATH_CAPACITY);
  append_bounded(tree->product_folder, product, CACHE_PATH_CAPACITY);

  describe_launcher_file(launch_path, archive->size, tree->product_folder,
                         &tree->memo);
  tree->key_remembered = read_key_memo(&tree->memo, tree->published_name);
  tree->key_known = tree->key_remembered || compute_key;
  if (tree->key_remembered) {
    tree->key = parse_cache_entry(tree->published_name).key;
  } else if (compute_key) {
    tree->key = content_key_of(archive->bytes, archive->size);
    published_name(identity->version, tree->key, tree->published_name);
  }
  return !tree->key_known || name_tree(tree);
}

// --- Writing a file whole --------------------------------------------------

// Writes `size` bytes to a new file at `path`; false when it cannot.
static bool write_new_file(const char16_t* path, const uint8_t* data,
                           uint64_t size) {
  os_handle file =
      os_create_file(path, OS_GENERIC_WRITE, 0, OS_CREATE_ALWAYS, 0);
  if (file == OS_INVALID_HANDLE) return false;
  bool whole = true;
  for (uint64_t at = 0; whole && at < size;) {
    uint32_t chunk =
        size - at < WRITE_CHUNK ? (uint32_t)(size - at) : (uint32_t)WRITE_CHUNK;
    uint32_t written = 0;
    whole = os_write_file(file, data + at, chunk, &written) && written == chunk;
    at += chunk;
  }
  os_close_handle(file);
  return whole;
}

// Puts a file whole in place of what is at `path`: written beside it under a
// name of this run's, then moved over it.
static bool replace_file(const char16_t* path, const uint8_t* data,
                         uint64_t size, const char16_t* run_suffix) {
  static char16_t beside[CACHE_PATH_CAPACITY + 64];
  copy_bounded(beside, path, CACHE_PATH_CAPACITY + 64);
  append_bounded(beside, u".", CACHE_PATH_CAPACITY + 64);
  append_bounded(beside, run_suffix, CACHE_PATH_CAPACITY + 64);
  append_bounded(beside, u".repair", CACHE_PATH_CAPACITY + 64);
  if (write_new_file(beside, data, size) && os_move_file(beside, path, true)) {
    return true;
  }
  os_delete_file(beside);
  return false;
}

static void key_text_of(const CachedTree* tree, uint8_t* bytes) {
  char16_t text[CONTENT_KEY_TEXT_CAPACITY];
  content_key_text(tree->key, text);
  for (int i = 0; i < 32; i++) bytes[i] = (uint8_t)text[i];
}

// The record says the tree is whole: the key, as 32 ASCII digits.
static bool record_holds(const char16_t* record, const CachedTree* tree) {
  os_handle file = os_create_file(
      record, OS_GENERIC_READ,
      OS_FILE_SHARE_READ | OS_FILE_SHARE_WRITE | OS_FILE_SHARE_DELETE,
      OS_OPEN_EXISTING, 0);
  if (file == OS_INVALID_HANDLE) return false;
  uint8_t found[33] = {}, expected[32];
  uint32_t read = 0;
  bool ok = os_read_file(file, found, sizeof found, &read);
  os_close_handle(file);
  key_text_of(tree, expected);
  if (!ok || read != 32) return false;
  for (int i = 0; i < 32; i++) {
    if (found[i] != expected[i]) return false;
  }
  return true;
}

// --- Warm: the published tree, checked and repaired -------------------------

static DirectoryMemo directory_memo;
static char16_t entry_name[ENTRY_NAME_CAPACITY];
enum { TARGET_CAPACITY = (int)CACHE_PATH_CAPACITY + (int)ENTRY_NAME_CAPACITY };
static char16_t target_path[TARGET_CAPACITY];

static void check_and_repair(const AttachedArchive* archive,
                             const CachedTree* tree,
                             const char16_t* run_suffix) {
  AttachedArchive index = *archive;
  while (read_entry_name(&index, entry_name)) {
    entry_target_path(target_path, TARGET_CAPACITY, tree->files, entry_name);
    uint64_t size = read_entry_size(&index);
    if (!entry_data_fits(&index, size)) {
      fatal_message(
          "Error, attached data is damaged: a file's data run past its end.");
    }
    // Only the place of the data, not the data: nothing is read unless the
    // file must be written.
    const uint8_t* data = read_entry_data(&index, (size_t)size);
    uint64_t found_size = 0;
    uint32_t attributes = os_get_file_size(target_path, &found_size);
    if (attributes != OS_INVALID_FILE_ATTRIBUTES &&
        (attributes & OS_FILE_ATTRIBUTE_DIRECTORY) == 0 && found_size == size) {
      continue;
    }
    ensure_parent_directories(&directory_memo, target_path);
    if (!replace_file(target_path, data, size, run_suffix)) {
      fatal_open_for_writing(target_path);
    }
  }
}

static void ensure_record(const CachedTree* tree, const char16_t* record,
                          const char16_t* run_suffix) {
  if (record_holds(record, tree)) return;
  uint8_t text[32];
  key_text_of(tree, text);
  if (!replace_file(record, text, sizeof text, run_suffix)) {
    fatal_open_for_writing(record);
  }
}

// --- Cold: unpacked beside, published with one rename -----------------------

static void replace_mark(os_handle mark) {
  os_handle previous = shared_unpack_mark.exchange(mark);
  if (previous != nullptr) os_close_handle(previous);
}

static TreeWalk own_walk;
static char16_t verbatim[REMOVAL_PATH_CAPACITY];

static void remove_own_folder(const char16_t* folder) {
  replace_mark(nullptr);
  if (make_verbatim_path(verbatim, folder, REMOVAL_PATH_CAPACITY)) {
    remove_tree(&own_walk, verbatim);
  }
}

// True when this run published the tree; false when it found one published
// meanwhile, or could not publish (the caller tries again). A tree whose key
// is not known yet learns it from the unpacking, and is named then.
static bool unpack_and_publish(const AttachedArchive* archive, CachedTree* tree,
                               const char16_t* home_folder,
                               const char16_t* run_suffix) {
  char16_t unpacking[CACHE_NAME_CAPACITY];
  copy_bounded(unpacking, u"unpacking_", CACHE_NAME_CAPACITY);
  append_bounded(unpacking, run_suffix, CACHE_NAME_CAPACITY);
  static char16_t beside[CACHE_PATH_CAPACITY];
  static char16_t beside_files[CACHE_PATH_CAPACITY];
  static char16_t beside_record[CACHE_PATH_CAPACITY];
  if (!join(beside, tree->product_folder, unpacking, CACHE_PATH_CAPACITY)) {
    fatal_open_for_writing(tree->product_folder);
  }
  copy_bounded(beside_files, beside, CACHE_PATH_CAPACITY);
  append_bounded(beside_files, TREE_FOLDER, CACHE_PATH_CAPACITY);
  copy_bounded(beside_record, beside, CACHE_PATH_CAPACITY);
  append_bounded(beside_record, COMPLETION_RECORD, CACHE_PATH_CAPACITY);

  // From here a clean-up removes what this run writes.
  copy_bounded(shared_unpack_directory, beside, UNPACK_DIRECTORY_CAPACITY);
  shared_unpack_started.store(true);
  os_lock_unpacking();
  UnpackEnd end = UNPACK_STOPPED;
  bool published = false;
  if (!shared_cleanup_begun.load()) {
    make_unpack_directory(archive, beside_files, home_folder);
    os_handle mark = os_open_folder_mark(beside);
    replace_mark(mark == OS_INVALID_HANDLE ? nullptr : mark);
    AttachedArchive reading = *archive;
    static ContentHasher key;
    start_content_key(&key);
    end = unpack_attached_archive(&reading, beside_files, &shared_cleanup_begun,
                                  tree->key_known ? nullptr : &key);
    if (end == UNPACK_COMPLETE && !tree->key_known) {
      tree->key = finish_content_key(&key);
      published_name(own_identity()->version, tree->key, tree->published_name);
      if (!name_tree(tree)) fatal_open_for_writing(tree->product_folder);
      tree->key_known = true;
    }
  }
  if (end == UNPACK_COMPLETE) {
    uint8_t text[32];
    key_text_of(tree, text);
    // The record last: a folder without it was never finished.
    if (!write_new_file(beside_record, text, sizeof text)) {
      fatal_open_for_writing(beside_record);
    }
    // The mark follows the folder it marks.
    published = os_move_file(beside, tree->published, false);
    if (!published) remove_own_folder(beside);
    shared_unpack_started.store(false);
  }
  os_unlock_unpacking();
  if (end == UNPACK_STOPPED) end_stopped_run();
  return published;
}

void prepare_cached_tree(const AttachedArchive* archive, CachedTree* tree,
                         const char16_t* home_folder,
                         const char16_t* run_suffix) {
  // Folders are made only where something must be written.
  start_directory_memo(&directory_memo, home_folder);
  // A first start of this executable: its key comes with the unpacking.
  if (!tree->key_known &&
      unpack_and_publish(archive, tree, home_folder, run_suffix)) {
    write_key_memo(&tree->memo, tree->published_name, run_suffix);
    return;
  }
  static char16_t record[CACHE_PATH_CAPACITY];
  copy_bounded(record, tree->published, CACHE_PATH_CAPACITY);
  append_bounded(record, COMPLETION_RECORD, CACHE_PATH_CAPACITY);
  for (int attempt = 0; attempt < PREPARE_TRIES; attempt++) {
    os_handle mark = os_open_folder_mark(tree->published);
    if (mark != OS_INVALID_HANDLE) {
      replace_mark(mark);
      check_and_repair(archive, tree, run_suffix);
      ensure_record(tree, record, run_suffix);
      if (!tree->key_remembered) {
        write_key_memo(&tree->memo, tree->published_name, run_suffix);
      }
      return;
    }
    // Another start is taking a folder of that name away: wait for it.
    if (os_get_last_error() == OS_ERROR_SHARING_VIOLATION) {
      os_sleep(PREPARE_PAUSE_MILLISECONDS);
      continue;
    }
    if (unpack_and_publish(archive, tree, home_folder, run_suffix)) {
      write_key_memo(&tree->memo, tree->published_name, run_suffix);
      return;
    }
  }
  fatal_open_for_writing(tree->published);
}
