// launcher_main, which platform/platform.h declares for the program's entry:
// both roles from start to end.
#include "archive/attached_archive.h"
#include "archive/main_module_path.h"
#include "archive/unpack.h"
#include "cache/cache_sweep.h"
#include "cache/cached_tree.h"
#include "common/env.h"
#include "common/fail.h"
#include "common/identity.h"
#include "common/text.h"
#include "launcher/launcher.h"
#include "launcher/role.h"
#include "launcher/run_main_module.h"
#include "paths/module_path.h"
#include "paths/path_spec.h"
#include "platform/platform.h"
#include "supervision/shared_state.h"
#include "supervision/supervision.h"
#include "supervision/sweep.h"

enum { HOME_FOLDER_CAPACITY = 4096 };

// The parent's unpacking, under the unpacking lock and watching for a
// clean-up: one that begins stops it for good, and the run ends stopped once
// that clean-up has removed what was written. The folder is marked before
// its first file: while a process of this run holds the mark (the child
// inherits it), no other start sweeps the folder.
static void unpack_or_stop(AttachedArchive* archive,
                           const char16_t* unpack_directory,
                           const char16_t* home_folder) {
  os_lock_unpacking();
  UnpackEnd end = UNPACK_STOPPED;
  if (!shared_cleanup_begun.load()) {
    make_unpack_directory(archive, unpack_directory, home_folder);
    os_handle mark = os_open_folder_mark(unpack_directory);
    if (mark != OS_INVALID_HANDLE) shared_unpack_mark.store(mark);
    end = unpack_attached_archive(archive, unpack_directory,
                                  &shared_cleanup_begun);
  }
  os_unlock_unpacking();
  if (end == UNPACK_STOPPED) end_stopped_run();
}

// "<pid>_<stamp>": the parent's marker and start stamp, which name what this
// run writes beside the cached tree.
static void run_suffix_of(char16_t* out, size_t capacity) {
  char16_t* id = get_env(ONEFILE_ENV_PARENT);
  char16_t* stamp = get_env(ONEFILE_ENV_START);
  if (id == nullptr || stamp == nullptr) silent_abort();
  copy_bounded(out, id, capacity);
  append_unit_bounded(out, u'_', capacity);
  append_bounded(out, stamp, capacity);
}

int32_t run_launcher(bool cached) {
  int32_t argc = os_argc();
  char16_t** argv = os_wargv();

  static char16_t launch_path[LAUNCH_PATH_CAPACITY];
  own_launch_path(launch_path);
  refuse_overlong_own_path(launch_path);
  bool is_child = decide_role();

  // Both roles name the unpack directory alike: the child finds what its
  // parent unpacked there. The cached mode's is known once the archive is.
  bool expanded =
      cached || expand_path_spec(shared_unpack_directory, UNPACK_PATH_SPEC,
                                 UNPACK_DIRECTORY_CAPACITY);
  AttachedArchive archive = locate_attached_archive();
  if (!expanded) fatal_expand_spec(UNPACK_PATH_SPEC);

  if (!is_child && !os_set_console_ctrl_handler(console_ctrl_handler)) {
    fatal_message("Error, failed to register signal handler.");
  }
  check_archive_header(&archive);

  static CachedTree tree;
  const char16_t* unpack_directory = shared_unpack_directory;
  if (cached) {
    // A parent that knows no key learns it from its first unpacking.
    if (!find_cached_tree(&archive, launch_path, is_child, &tree)) {
      fatal_expand_spec(u"{CACHE_DIR}");
    }
    unpack_directory = tree.files;
  }

  if (is_child) {
    static char16_t main_module_path[MAIN_MODULE_PATH_CAPACITY];
    main_module_path_of(&archive, unpack_directory, main_module_path);
    return run_main_module(unpack_directory, main_module_path, argc, argv);
  }

  // Without a console or a window, the end of the session would end this
  // process unheard: a hidden window of its own hears of it.
  os_watch_session_end(session_end_handler);
  // The profile folder ends the climb of every directory creation.
  static const char16_t home_spec[] = u"{HOME}";
  static char16_t home_folder[HOME_FOLDER_CAPACITY];
  if (!cached) shared_unpack_started.store(true);
  if (!expand_path_spec(home_folder, home_spec, HOME_FOLDER_CAPACITY)) {
    fatal_expand_spec(home_spec);
  }
  const char16_t* program_name = argv != nullptr && argc > 0 ? argv[0] : u"";
  if (!cached) {
    unpack_or_stop(&archive, shared_unpack_directory, home_folder);
    publish_child_environment(program_name);
    return (int32_t)launch_child(launch_path,
                                 spec_names_run_folders(UNPACK_PATH_SPEC));
  }
  static char16_t run_suffix[64];
  run_suffix_of(run_suffix, 64);
  prepare_cached_tree(&archive, &tree, home_folder, run_suffix);
  publish_child_environment(program_name);
  uint32_t exit_code = launch_child(launch_path, false);
  // The tree stays for the next start; what no run needs goes.
  static TreeWalk sweep_walk;
  sweep_product_folder(&sweep_walk, &tree, run_suffix);
  return (int32_t)exit_code;
}

int32_t launcher_main() { return run_launcher(LAUNCHER_CACHED); }
