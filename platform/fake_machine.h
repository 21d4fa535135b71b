// The fake platform for host tests: an in-memory machine behind the same
// os_* functions as the real one (platform_fake.cc). Files and directories,
// environment, processes and modules live in memory; every call is recorded;
// any call of a kind can be made to fail with a chosen error code.
//
// os_exit and os_abort do not return: they throw FakeProcessEnd, which a test
// catches to see how the launcher ended and what it left behind.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

// Every kind of platform call the fake records, written once: the enum and
// the names table are made from this list.
#define FAKE_PLATFORM_CALLS(X)   \
  X(argc)                        \
  X(wargv)                       \
  X(argv0)                       \
  X(mbstowcs_byte)               \
  X(wcstoul)                     \
  X(iswdigit)                    \
  X(allocate)                    \
  X(release)                     \
  X(write_stdout)                \
  X(write_stderr)                \
  X(exit)                        \
  X(abort)                       \
  X(get_last_error)              \
  X(format_message)              \
  X(find_resource)               \
  X(load_resource)               \
  X(lock_resource)               \
  X(sizeof_resource)             \
  X(create_file)                 \
  X(write_file)                  \
  X(close_handle)                \
  X(create_directory)            \
  X(get_file_attributes)         \
  X(get_short_path_name)         \
  X(find_final_path_function)    \
  X(final_path_by_handle)        \
  X(get_full_path_name)          \
  X(find_first_file)             \
  X(find_next_file)              \
  X(find_close)                  \
  X(delete_file)                 \
  X(remove_directory)            \
  X(set_file_attributes)         \
  X(get_file_information)        \
  X(get_file_size)               \
  X(read_file)                   \
  X(move_file)                   \
  X(rename_by_handle)            \
  X(set_delete_on_close)         \
  X(open_folder_mark)            \
  X(get_module_file_name)        \
  X(get_process_image_name)      \
  X(open_process)                \
  X(get_current_process_id)      \
  X(get_process_creation_time)   \
  X(create_process)              \
  X(wait_for_single_object)      \
  X(get_exit_code_process)       \
  X(terminate_process)           \
  X(add_dll_directory)           \
  X(load_library)                \
  X(get_proc_address)            \
  X(sleep)                       \
  X(get_tick_count)              \
  X(get_environment_variable)    \
  X(set_environment_variable)    \
  X(get_temp_path)               \
  X(get_system_time_as_filetime) \
  X(get_folder_path)             \
  X(watch_session_end)           \
  X(set_console_ctrl_handler)    \
  X(get_std_handle)              \
  X(get_command_line)            \
  X(command_line_to_argv)        \
  X(lock_cleanup)                \
  X(unlock_cleanup)              \
  X(lock_unpacking)              \
  X(unlock_unpacking)

enum class FakeCall {
#define FAKE_CALL_ENUMERATOR(name) name,
  FAKE_PLATFORM_CALLS(FAKE_CALL_ENUMERATOR)
#undef FAKE_CALL_ENUMERATOR
      count_,
};

const char* fake_call_name(FakeCall kind);

struct FakeCallRecord {
  FakeCall kind;
  std::u16string text;  // the path, name or text the call was given
  uint64_t number;      // a size, code or handle value the call was given
};

struct FakeProcessEnd {
  bool aborted;   // through abort(); otherwise through exit()
  uint32_t code;  // the exit code; 3 for an abort
};

// How a process started by os_create_process behaves when waited on.
struct FakeChildScript {
  enum Ending {
    at_first_wait,             // ends with exit_code when first waited on
    at_first_timed_wait,       // ends within a grace period, not before
    when_ended_or_terminated,  // by fake_end_process or terminate
  };
  Ending ending = at_first_wait;
  uint32_t exit_code = 0;
  // Called from os_create_process once the child exists, with its id; a test
  // may act as the child here (write files, hold them open, ...).
  std::function<void(uint32_t process_id)> on_start;
};

// The machine a run sees. fake_reset() puts back these defaults.
struct FakeMachine {
  uint32_t process_id = 4242;
  std::u16string module_path = u"C:\\Apps\\tool.exe";
  std::u16string temp_path = u"C:\\Temp\\";
  std::u16string profile_folder = u"C:\\Users\\ann";
  std::u16string local_app_data = u"C:\\Users\\ann\\AppData\\Local";
  std::vector<std::u16string> argv = {u"tool.exe"};
  bool argv_missing = false;
  std::u16string command_line = u"tool.exe";
  uint64_t filetime = 134100000000000000ull;
  bool final_path_available = true;
  bool has_archive = false;
  std::vector<uint8_t> archive;
  // The executable's version resource (RT_VERSION 1); none when empty.
  std::vector<uint8_t> version_resource;
  FakeChildScript child;
  // A system whose opens follow a link even when asked for the link itself,
  // and whose folder removal then acts on the target.
  bool links_followed_on_open = false;
  // The system's tick count, and how far it moves at each reading.
  uint64_t tick_count = 1000000;
  uint64_t tick_step = 1;
};

void fake_reset();
// The same machine for a new process of the launcher: files, processes and
// settings stay; the environment, handles, record, faults and output are
// those of a process that has just started, with the next id and a time a
// second later.
void fake_restart_process();
FakeMachine& fake_machine();

// --- Files -------------------------------------------------------------------
// Paths compare without regard to ASCII case, as on Windows. A path's parent
// must exist; drives ("C:") always do.
void fake_add_directory(const std::u16string& path);  // with its ancestors
void fake_add_file(const std::u16string& path, const std::string& bytes);
bool fake_exists(const std::u16string& path);
bool fake_is_directory(const std::u16string& path);
std::string fake_file_content(const std::u16string& path);
// Every file and directory below `path`, as stored, sorted.
std::vector<std::u16string> fake_list_below(const std::u16string& path);
// The final path the system gives for `path` (default: "\\?\" + path).
void fake_set_final_path(const std::u16string& path,
                         const std::u16string& final_path);
// The short form of the directory `long_path`, used for it and below it.
void fake_set_short_directory(const std::u16string& long_path,
                              const std::u16string& short_path);
// A link (a reparse point) at `path` to the folder `target`.
void fake_add_link(const std::u16string& path, const std::u16string& target);
void fake_set_read_only(const std::u16string& path, bool read_only);
// A file another process holds open without delete sharing: it cannot be
// deleted until released.
void fake_hold_open(const std::u16string& path, bool held);

// --- Processes and modules ---------------------------------------------------
void fake_add_process(uint32_t process_id, const std::u16string& image_path,
                      uint64_t created = 0);
// A mark on the folder held by a process outside the run (a child that
// outlived its parent): the folder is in use while it is held.
void fake_hold_folder_mark(const std::u16string& path, bool held);
void fake_end_process(uint32_t process_id, uint32_t exit_code);
// The run_code that a loaded module exports when its file holds "run_code".
void fake_set_run_code(os_run_code_function run_code);
os_console_handler fake_console_handler();
// What the launcher asked to run at the end of the session, or null.
os_session_end_handler fake_session_end_handler();
// Handles used after their close, or closed twice.
int fake_handle_misuses();
int fake_open_handles();

// --- Environment -------------------------------------------------------------
void fake_set_env(const std::u16string& name, const std::u16string& value);
bool fake_has_env(const std::u16string& name);
std::u16string fake_env(const std::u16string& name);

// --- Record and faults -------------------------------------------------------
std::vector<FakeCallRecord> fake_calls();
std::vector<FakeCallRecord> fake_calls_of(FakeCall kind);
int fake_count(FakeCall kind);
// Runs `action` on the calling thread just before the nth call (1-based,
// from now) of `kind`, outside the machine's lock, so that it may start
// another thread that makes calls of its own. For create_file and
// write_file.
void fake_before_call(FakeCall kind, int nth, std::function<void()> action);
// The hook of fake_before_call, for the os_* calls that have one.
void fake_run_hook(FakeCall kind);
// The nth call (1-based) of `kind` from now fails with `error`.
void fake_fail_call(FakeCall kind, int nth, uint32_t error);
// Every call of `kind` from the nth on fails with `error`.
void fake_fail_calls_from(FakeCall kind, int nth, uint32_t error);

std::string fake_stdout();
std::string fake_stderr();

// --- Inside the machine ------------------------------------------------------
// For platform_fake.cc, whose os_* calls act on the machine: its state and
// the helpers they share. One mutex guards it all; waits for a child release
// it, so that a test's second thread (a console control event) can end the
// child while the main thread waits.

namespace fake {

extern uint64_t next_node_id;

struct Node {
  explicit Node(std::u16string first_path = u"", bool is_directory = false,
                std::string content = "")
      : path(std::move(first_path)),
        directory(is_directory),
        bytes(std::move(content)),
        id(next_node_id++) {}
  std::u16string path;  // as first created
  bool directory = false;
  std::string bytes;
  bool read_only = false;
  uint64_t id = 0;             // the file index
  uint64_t modified = 0;       // the time of the last write
  bool held_open = false;      // by another process, without delete sharing
  std::u16string link_target;  // not empty: a link to this folder
};

enum class HandleKind {
  file_write,
  file_query,
  process,
  thread,
  listing,
  folder_mark
};

struct Handle {
  explicit Handle(HandleKind handle_kind = HandleKind::file_query,
                  std::u16string node_key = u"", uint32_t id = 0)
      : kind(handle_kind), key(std::move(node_key)), process_id(id) {}
  HandleKind kind;
  std::u16string key;  // a node's key
  uint32_t process_id = 0;
  bool delete_on_close = false;
  size_t offset = 0;                  // of the next read
  std::vector<os_find_data> entries;  // a listing's, in order
  size_t next_entry = 0;
};

struct Process {
  std::u16string image_path;
  bool running = true;
  uint32_t exit_code = 259;  // STILL_ACTIVE
  FakeChildScript::Ending ending = FakeChildScript::when_ended_or_terminated;
  uint32_t scripted_exit_code = 0;
  uint64_t created = 0;  // FILETIME count
};

struct Fault {
  int first;  // 1-based call number from which calls fail
  int last;   // inclusive; INT32_MAX for every later call
  uint32_t error;
};

struct Machine {
  FakeMachine settings;
  std::map<std::u16string, Node> nodes;  // by folded path
  std::map<std::u16string, std::u16string> final_paths;
  std::vector<std::pair<std::u16string, std::u16string>> short_directories;
  std::map<uintptr_t, Handle> handles;
  uintptr_t next_handle = 0x100;
  int handle_misuses = 0;
  std::map<uint32_t, Process> processes;
  uint32_t next_process_id = 5000;
  std::map<std::u16string, std::pair<std::u16string, std::u16string>> env;
  std::vector<FakeCallRecord> calls;
  int call_counts[(int)FakeCall::count_] = {};
  std::vector<std::pair<FakeCall, Fault>> faults;
  std::string out;
  std::string err;
  os_run_code_function run_code = nullptr;
  os_console_handler console_handler = nullptr;
  os_session_end_handler session_end_handler = nullptr;
  std::vector<std::u16string> argv_storage;
  std::vector<char16_t*> argv_pointers;
  std::vector<std::vector<char16_t>> split_storage;
  std::vector<char16_t*> split_pointers;
  std::u16string command_line;
  std::vector<void*> allocations;
  std::vector<uint8_t> archive;
  bool any_links = false;
  uint64_t write_clock = 0;
  bool unpacking_held = false;  // os_lock_unpacking
  struct Hook {
    FakeCall kind;
    int left;  // calls of the kind before the action
    std::function<void()> action;
  };
  std::vector<Hook> hooks;
  // Folder marks held by processes outside the run under test.
  std::vector<std::u16string> foreign_marks;
};

// The machine the test's threads share, under machine_mutex.
extern std::recursive_mutex machine_mutex;
extern Machine* shared_machine;
// Signalled when a process ends.
extern std::condition_variable_any process_ended;
// The clean-up lock the logic takes through os_lock_cleanup.
extern std::mutex cleanup_mutex;
// Signalled when the unpacking lock (Machine::unpacking_held) is let go.
extern std::condition_variable_any unpacking_released;
// Each thread's last error, as the system keeps one per thread.
extern thread_local uint32_t last_error;

using Lock = std::unique_lock<std::recursive_mutex>;

// "\\?\C:\x" names C:\x and "\\?\UNC\srv\x" names \\srv\x.
std::u16string key_of(const std::u16string& path);
std::u16string parent_of(const std::u16string& key);
bool is_drive(const std::u16string& key);
bool directory_exists(const std::u16string& key);
// Records the call and tells whether a fault makes it fail; the fault's code
// becomes the last error.
bool record(FakeCall kind, const std::u16string& text = u"",
            uint64_t number = 0);
std::u16string text_of(const char16_t* text);
os_handle new_handle(Handle handle);
Handle* find_handle(os_handle handle);
uint32_t copy_out(const std::u16string& text, char16_t* buffer,
                  uint32_t capacity);
// The key a path reaches once links on the way are followed: those of every
// folder above the last component, and that of the last one too when asked.
std::u16string follow_links(const std::u16string& key, bool last_too);
uint32_t attributes_of(const Node& node);
bool has_children(const std::u16string& key);
std::u16string short_form(const std::u16string& path);
bool below_or_at(const std::u16string& key, const std::u16string& root);
// Moves a node and everything below it, with the handles open on them: a
// handle follows what it opened.
bool move_tree(const std::u16string& from_key, const std::u16string& to_key,
               const std::u16string& to_path);
// Whether a mark is held on the folder: its own or another process's.
bool marked(const std::u16string& key);

}  // namespace fake
