// The baseline the launcher is measured against: the least a program can do
// to put the same files on disk and start one more process, then remove them.
//
//   onefile-bench-baseline            unpacks the archive attached to this
//                                     executable, starts itself with --bare,
//                                     waits, removes the folder, ends with
//                                     the bare process's exit code
//   onefile-bench-baseline --read <archive file>
//                                     the same, but with the data read into
//                                     memory from that file first, before
//                                     the moment the unpacking begins
//   onefile-bench-baseline --bare     notes the moment it starts and ends
//   onefile-bench-baseline --shell-removal [--read <archive file>]
//                                     removes the folder with the shell's
//                                     deletion instead of the plainest
//                                     depth-first walk
//
// The attached archive is attached as the launcher's is (the same resource,
// the same link options and manifest), so both read the data from the same
// kind of mapping and pay the same page faults for it: the fair comparison.
// With --read the data are already in private memory when the clock starts,
// which no launcher can have for free. Either way the baseline leaves
// out the launcher's own work: no staging buffer (each file is one write
// straight from the data), no checks of names or sizes, no role decision in
// the second process, and no DLL loaded there.
//
//   ONEFILE_BENCH_REPORT  the bare process writes its readings here, as the
//                         benchmark's main module does; the first process
//                         writes its own to the same name with ".parent"
//                         appended: when it began, when the data were in
//                         memory, when the files were written, and the
//                         removal's start, end and result
#include <string>
#include <vector>

#include "bench/platform/bench.h"
#include "bench/report.h"
#include "onefile_format.h"
#include "platform/platform.h"

enum { PATH_CAPACITY = 1024 };

// The unpack folder: "<temp>baseline_<pid>_<time>", as long as the
// launcher's "onefile_<pid>_<time>" give or take a unit.
static std::u16string make_unpack_folder() {
  char16_t temp[PATH_CAPACITY];
  uint32_t length = os_get_temp_path(PATH_CAPACITY, temp);
  if (length == 0 || length >= PATH_CAPACITY) return u"";
  std::u16string folder(temp, length);
  if (folder.back() != u'\\') folder += u'\\';
  folder += u"baseline_";
  for (char c : std::to_string(os_get_current_process_id())) folder += c;
  folder += u'_';
  for (char c : std::to_string(os_get_system_time_as_filetime())) folder += c;
  return folder;
}

static bool create_folder_once(const std::u16string& path,
                               std::vector<std::u16string>* created) {
  for (const std::u16string& known : *created) {
    if (known == path) return true;
  }
  if (!os_create_directory(path.c_str()) &&
      os_get_last_error() != OS_ERROR_ALREADY_EXISTS) {
    return false;
  }
  created->push_back(path);
  return true;
}

static uint64_t read_u64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = ONEFILE_ENTRY_SIZE_FIELD_SIZE - 1; i >= 0; i--) {
    value = (value << 8) | at[i];
  }
  return value;
}

// Writes every entry of the archive below `folder`. The archive is the
// packing tool's own output, so it is trusted as it is.
static bool unpack(const uint8_t* archive, const std::u16string& folder) {
  std::vector<std::u16string> created;
  if (!create_folder_once(folder, &created)) return false;
  const uint8_t* at = archive + ONEFILE_ARCHIVE_HEADER_SIZE;
  for (;;) {
    std::u16string path = folder + u'\\';
    size_t name_start = path.size();
    for (; at[0] != 0 || at[1] != 0; at += ONEFILE_NAME_UNIT_SIZE) {
      path += (char16_t)(at[0] | (at[1] << 8));
    }
    at += ONEFILE_NAME_UNIT_SIZE;
    if (path.size() == name_start) return true;
    for (size_t i = name_start; i < path.size(); i++) {
      if (path[i] == u'\\' &&
          !create_folder_once(path.substr(0, i), &created)) {
        return false;
      }
    }
    uint64_t size = read_u64(at);
    at += ONEFILE_ENTRY_SIZE_FIELD_SIZE;
    os_handle file = os_create_file(path.c_str(), OS_GENERIC_WRITE,
                                    OS_FILE_SHARE_WRITE, OS_CREATE_ALWAYS, 0);
    if (file == OS_INVALID_HANDLE) return false;
    uint32_t written = 0;
    bool ok =
        os_write_file(file, at, (uint32_t)size, &written) && written == size;
    os_close_handle(file);
    if (!ok) return false;
    at += size;
  }
}

// Starts this program again with --bare and returns its exit code.
static uint32_t run_bare_process() {
  char16_t own_path[PATH_CAPACITY];
  uint32_t length = os_get_module_file_name(own_path, PATH_CAPACITY);
  if (length == 0 || length >= PATH_CAPACITY) return 70;
  std::u16string line = u"\"" + std::u16string(own_path) + u"\" --bare";
  os_std_handles std_handles = {os_get_std_handle(OS_STD_INPUT),
                                os_get_std_handle(OS_STD_OUTPUT),
                                os_get_std_handle(OS_STD_ERROR)};
  os_process_information started = {};
  if (!os_create_process(own_path, line.data(), &std_handles, &started)) {
    return 71;
  }
  os_close_handle(started.thread);
  os_wait_for_single_object(started.process, OS_INFINITE);
  uint32_t code = 72;
  if (!os_get_exit_code_process(started.process, &code)) code = 72;
  os_close_handle(started.process);
  return code;
}

static int bare_process() {
  uint64_t entry_ns = bench_now_ns();
  report_text report = {};
  report_add(&report, "entry_ns", entry_ns);
  char16_t path[PATH_CAPACITY];
  bool wanted =
      bench_get_environment(u"ONEFILE_BENCH_REPORT", path, PATH_CAPACITY);
  report_add(&report, "return_ns", bench_now_ns());
  if (wanted) report_write(path, &report);
  return 0;
}

struct parent_moments {
  uint64_t entry_ns;
  uint64_t loaded_ns;
  uint64_t unpacked_ns;
  uint64_t remove_start_ns;
  uint64_t remove_end_ns;
  int32_t remove_result;
};

// The removal measured: the plainest depth-first walk, or with
// --shell-removal the shell's deletion the launcher once used.
static void remove_folder(const std::u16string& folder, bool shell,
                          parent_moments* moments) {
  moments->remove_start_ns = bench_now_ns();
  moments->remove_result = shell ? bench_remove_with_shell(folder.c_str())
                                 : bench_remove_depth_first(folder.c_str());
  moments->remove_end_ns = bench_now_ns();
}

static void write_parent_report(const parent_moments& moments) {
  char16_t path[PATH_CAPACITY];
  if (!bench_get_environment(u"ONEFILE_BENCH_REPORT", path, PATH_CAPACITY)) {
    return;
  }
  report_text report = {};
  report_add(&report, "parent_entry_ns", moments.entry_ns);
  report_add(&report, "loaded_ns", moments.loaded_ns);
  report_add(&report, "unpacked_ns", moments.unpacked_ns);
  report_add(&report, "remove_start_ns", moments.remove_start_ns);
  report_add(&report, "remove_end_ns", moments.remove_end_ns);
  report_add(&report, "remove_result", (uint32_t)moments.remove_result);
  report_write((std::u16string(path) + u".parent").c_str(), &report);
}

static const uint8_t* attached_archive() {
  void* resource = os_find_resource(ONEFILE_ARCHIVE_RESOURCE_ID, OS_RT_RCDATA);
  return (const uint8_t*)os_lock_resource(os_load_resource(resource));
}

int wmain(int argc, wchar_t** argv) {
  parent_moments moments = {};
  moments.entry_ns = bench_now_ns();
  int first = 1;
  bool shell_removal = argc >= 2 && std::u16string((const char16_t*)argv[1]) ==
                                        u"--shell-removal";
  if (shell_removal) first = 2;
  int left = argc - first;
  std::u16string option = left >= 1 ? (const char16_t*)argv[first] : u"";
  if (left == 1 && option == u"--bare") return bare_process();
  const uint8_t* archive = nullptr;
  if (left == 2 && option == u"--read") {
    archive =
        (const uint8_t*)bench_read_whole_file((const char16_t*)argv[first + 1]);
  } else if (left == 0) {
    archive = attached_archive();
  }
  if (archive == nullptr) return 73;
  moments.loaded_ns = bench_now_ns();
  std::u16string folder = make_unpack_folder();
  if (folder.empty() || !unpack(archive, folder)) return 74;
  moments.unpacked_ns = bench_now_ns();
  uint32_t code = run_bare_process();
  remove_folder(folder, shell_removal, &moments);
  write_parent_report(moments);
  return (int)code;
}
