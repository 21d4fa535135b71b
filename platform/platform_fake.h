// The fake platform for host tests: an in-memory machine behind the same
// functions as the real one. Files and directories, environment, processes
// and modules live in memory; every call is recorded; any call of a kind can
// be made to fail with a chosen error code.
//
// os_exit and os_abort do not return: they throw FakeProcessEnd, which a test
// catches to see how the launcher ended and what it left behind.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

enum class FakeCall {
  argc,
  wargv,
  argv0,
  mbstowcs_byte,
  wcstoul,
  iswdigit,
  allocate,
  release,
  write_stdout,
  write_stderr,
  exit,
  abort,
  get_last_error,
  format_message,
  find_resource,
  load_resource,
  lock_resource,
  sizeof_resource,
  create_file,
  write_file,
  close_handle,
  create_directory,
  get_file_attributes,
  get_short_path_name,
  find_final_path_function,
  final_path_by_handle,
  delete_tree,
  get_module_file_name,
  get_process_image_name,
  open_process,
  get_current_process_id,
  create_process,
  wait_for_single_object,
  get_exit_code_process,
  terminate_process,
  add_dll_directory,
  load_library,
  get_proc_address,
  sleep,
  get_environment_variable,
  set_environment_variable,
  get_temp_path,
  get_system_time_as_filetime,
  get_folder_path,
  set_console_ctrl_handler,
  get_std_handle,
  get_command_line,
  command_line_to_argv,
  lock_cleanup,
  unlock_cleanup,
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
  FakeChildScript child;
};

void fake_reset();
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
// The next `count` removals of the tree at `path` leave it in place.
void fake_resist_removal(int count);

// --- Processes and modules ---------------------------------------------------
void fake_add_process(uint32_t process_id, const std::u16string& image_path);
void fake_end_process(uint32_t process_id, uint32_t exit_code);
bool fake_process_running(uint32_t process_id);
// The run_code that a loaded module exports when its file holds "run_code".
void fake_set_run_code(os_run_code_function run_code);
os_console_handler fake_console_handler();
// Handles used after their close, or closed twice.
int fake_handle_misuses();
int fake_open_handles();

// --- Environment -------------------------------------------------------------
void fake_set_env(const std::u16string& name, const std::u16string& value);
bool fake_has_env(const std::u16string& name);
std::u16string fake_env(const std::u16string& name);

// --- Record and faults
// ---------------------------------------------------------
std::vector<FakeCallRecord> fake_calls();
std::vector<FakeCallRecord> fake_calls_of(FakeCall kind);
int fake_count(FakeCall kind);
// The nth call (1-based) of `kind` from now fails with `error`.
void fake_fail_call(FakeCall kind, int nth, uint32_t error);
// Every call of `kind` from the nth on fails with `error`.
void fake_fail_calls_from(FakeCall kind, int nth, uint32_t error);

std::string fake_stdout();
std::string fake_stderr();

// UTF-8 for readable test messages.
std::string narrow(const std::u16string& text);
