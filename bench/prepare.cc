// The benchmark's unmeasured steps: the runner starts this between measured
// runs to put the folders they meet in the state wanted, and to count what a
// run left.
//
//   onefile-bench-prepare stale <temp folder> <count>
//       makes <count> unpack folders of runs that are over, as a killed
//       launcher leaves them: "onefile_<id>_<stamp>" with one small file
//       each, the ids of processes that do not exist (4000000 and up, those
//       that open being passed over), the stamps a day and more in the past
//   onefile-bench-prepare clear <temp folder>
//       removes every folder there whose name begins with "onefile_"
//   onefile-bench-prepare count <temp folder>
//       changes nothing
//   onefile-bench-prepare clear-cache <company> <product>
//       removes {CACHE_DIR}\<company>\<product>, CACHE_DIR being the local
//       application data folder (CSIDL_LOCAL_APPDATA)
//
// Each writes to ONEFILE_BENCH_REPORT, when set: the verbs on the temporary
// folder "folders=<n>", the folders whose name begins with "onefile_" that
// are there when it ends; clear-cache "cache_found=<0 or 1>" and
// "cache_entries=<n>", what the product's folder held before its removal.
// Exit code 0 when all went as asked, 65 when not, 64 on a wrong command.
#include <string>

#include "bench/platform/bench.h"
#include "bench/report.h"
#include "platform/platform.h"

enum {
  FIRST_STALE_ID = 4000000,
  // Process ids are multiples of four on Windows, which ignores the low two
  // bits when it opens a process by id.
  STALE_ID_STEP = 4,
  STALE_FILE_BYTES = 1024,
};

static const uint64_t FILETIME_PER_SECOND = 10000000;
static const uint64_t FILETIME_PER_DAY = 24ull * 3600 * FILETIME_PER_SECOND;

// The form that no length limit or relative meaning touches: "\\?\" before
// a path that starts with a drive.
static std::u16string verbatim(const char16_t* path) {
  std::u16string text = path;
  while (text.size() > 3 && text.back() == u'\\') text.pop_back();
  if (text.size() >= 2 && text[1] == u':') text = u"\\\\?\\" + text;
  return text;
}

static bool is_dot_entry(const char16_t* name) {
  return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

static bool starts_with_onefile(const char16_t* name) {
  static const char16_t prefix[] = u"onefile_";
  for (int i = 0; prefix[i] != 0; i++) {
    if (name[i] != prefix[i]) return false;
  }
  return true;
}

// Removes `path` and everything below it, whatever the attributes: a
// read-only file or folder is made writable first. A link is removed itself,
// never followed.
static bool remove_all(const std::u16string& path) {
  uint32_t attributes = os_get_file_attributes(path.c_str());
  if (attributes == OS_INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & OS_FILE_ATTRIBUTE_READONLY) {
    os_set_file_attributes(path.c_str(), OS_FILE_ATTRIBUTE_NORMAL);
  }
  if ((attributes & OS_FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return os_delete_file(path.c_str());
  }
  bool removed = true;
  if ((attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    os_find_data found;
    os_handle listing = os_find_first_file((path + u"\\*").c_str(), &found);
    if (listing != OS_INVALID_HANDLE) {
      do {
        if (is_dot_entry(found.name)) continue;
        removed = remove_all(path + u'\\' + found.name) && removed;
      } while (os_find_next_file(listing, &found));
      os_find_close(listing);
    }
  }
  return os_remove_directory(path.c_str()) && removed;
}

// The folders of `folder` whose name begins with "onefile_", or -1 when it
// cannot be listed. With `remove`, removes each and counts what stays.
static int32_t onefile_folders(const std::u16string& folder, bool remove,
                               uint32_t* removed) {
  os_find_data found;
  os_handle listing = os_find_first_file((folder + u"\\*").c_str(), &found);
  if (listing == OS_INVALID_HANDLE) return -1;
  int32_t count = 0;
  do {
    if ((found.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        !starts_with_onefile(found.name)) {
      continue;
    }
    if (remove && remove_all(folder + u'\\' + found.name)) {
      (*removed)++;
    } else {
      count++;
    }
  } while (os_find_next_file(listing, &found));
  os_find_close(listing);
  return count;
}

static void write_report(const report_text& report) {
  char16_t path[1024];
  if (bench_get_environment(u"ONEFILE_BENCH_REPORT", path, 1024)) {
    report_write(path, &report);
  }
}

static std::u16string decimal(uint64_t value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), (char16_t)(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

static bool process_exists(uint32_t id) {
  os_handle process = os_open_process(OS_PROCESS_QUERY_LIMITED_INFORMATION, id);
  if (process == nullptr) return false;
  os_close_handle(process);
  return true;
}

static bool make_stale(const std::u16string& folder, uint64_t count) {
  static uint8_t contents[STALE_FILE_BYTES];
  uint64_t stamp = os_get_system_time_as_filetime() - FILETIME_PER_DAY;
  uint32_t id = FIRST_STALE_ID;
  for (uint64_t made = 0; made < count; made++) {
    while (process_exists(id)) id += STALE_ID_STEP;
    std::u16string run = folder + u"\\onefile_" + decimal(id) + u'_' +
                         decimal(stamp - made * FILETIME_PER_SECOND);
    id += STALE_ID_STEP;
    if (!os_create_directory(run.c_str())) return false;
    if (!bench_write_whole_file((run + u"\\leftover.bin").c_str(), contents,
                                sizeof contents)) {
      return false;
    }
  }
  return true;
}

static int on_temp_folder(const std::u16string& verb,
                          const std::u16string& folder, uint64_t count) {
  bool done = true;
  uint32_t removed = 0;
  if (verb == u"stale") done = make_stale(folder, count);
  int32_t left = onefile_folders(folder, verb == u"clear", &removed);
  report_text report = {};
  if (left >= 0) report_add(&report, "folders", (uint32_t)left);
  if (verb == u"clear") report_add(&report, "cleared", removed);
  write_report(report);
  return done && left >= 0 && (verb != u"clear" || left == 0) ? 0 : 65;
}

static int clear_cache(const char16_t* company, const char16_t* product) {
  char16_t cache_dir[OS_MAX_PATH];
  if (os_get_folder_path(OS_CSIDL_LOCAL_APPDATA, cache_dir) != 0) return 65;
  std::u16string folder =
      verbatim(cache_dir) + u'\\' + company + u'\\' + product;
  bool found =
      os_get_file_attributes(folder.c_str()) != OS_INVALID_FILE_ATTRIBUTES;
  uint32_t entries = 0;
  if (found) {
    os_find_data entry;
    os_handle listing = os_find_first_file((folder + u"\\*").c_str(), &entry);
    if (listing != OS_INVALID_HANDLE) {
      do {
        if (!is_dot_entry(entry.name)) entries++;
      } while (os_find_next_file(listing, &entry));
      os_find_close(listing);
    }
  }
  bool removed = !found || remove_all(folder);
  report_text report = {};
  report_add(&report, "cache_found", found ? 1 : 0);
  report_add(&report, "cache_entries", entries);
  write_report(report);
  return removed ? 0 : 65;
}

int wmain(int argc, wchar_t** argv) {
  std::u16string verb = argc >= 2 ? (const char16_t*)argv[1] : u"";
  if (argc == 4 && verb == u"clear-cache") {
    return clear_cache((const char16_t*)argv[2], (const char16_t*)argv[3]);
  }
  uint64_t count = 0;
  if ((argc == 3 && (verb == u"clear" || verb == u"count")) ||
      (argc == 4 && verb == u"stale" &&
       parse_decimal((const char16_t*)argv[3], &count))) {
    return on_temp_folder(verb, verbatim((const char16_t*)argv[2]), count);
  }
  return 64;
}
