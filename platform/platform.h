// The one seam between the launcher's logic and the system.
//
// Every Windows and C-runtime call the launcher makes goes through one of the
// functions below. Two implementations exist and one is chosen when linking:
// platform_win32.cc (the real calls) and platform_fake.cc (calls on the
// in-memory machine of fake_machine.cc, for host tests, with a record of
// calls and fault injection). There are no virtual calls and nothing here
// throws on the Windows side.
//
// Text is UTF-16: char16_t here, wchar_t (16 bits) at the Win32 boundary.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef void* os_handle;
typedef void* os_module;

#define OS_INVALID_HANDLE ((os_handle)(intptr_t)-1)

// Values of the system that the logic names.
enum : uint32_t {
  OS_ERROR_SUCCESS = 0,
  OS_ERROR_FILE_NOT_FOUND = 2,
  OS_ERROR_PATH_NOT_FOUND = 3,
  OS_ERROR_ACCESS_DENIED = 5,
  OS_ERROR_INVALID_HANDLE = 6,
  OS_ERROR_NOT_ENOUGH_MEMORY = 8,
  OS_ERROR_INVALID_PARAMETER = 87,
  OS_ERROR_NO_MORE_FILES = 18,
  OS_ERROR_SHARING_VIOLATION = 32,
  OS_ERROR_DISK_FULL = 112,
  OS_ERROR_DIR_NOT_EMPTY = 145,
  OS_ERROR_FILENAME_EXCED_RANGE = 206,
  OS_ERROR_MOD_NOT_FOUND = 126,
  OS_ERROR_PROC_NOT_FOUND = 127,
  OS_ERROR_ALREADY_EXISTS = 183,
  OS_ERROR_BAD_EXE_FORMAT = 193,
  OS_ERROR_ENVVAR_NOT_FOUND = 203,

  OS_GENERIC_READ = 0x80000000u,
  OS_GENERIC_WRITE = 0x40000000u,
  OS_DELETE = 0x10000,
  OS_FILE_READ_ATTRIBUTES = 0x80,
  OS_FILE_SHARE_READ = 1,
  OS_FILE_SHARE_WRITE = 2,
  OS_FILE_SHARE_DELETE = 4,
  OS_CREATE_ALWAYS = 2,
  OS_OPEN_EXISTING = 3,
  OS_FILE_ATTRIBUTE_READONLY = 0x1,
  OS_FILE_ATTRIBUTE_DIRECTORY = 0x10,
  OS_FILE_ATTRIBUTE_NORMAL = 0x80,
  OS_FILE_ATTRIBUTE_REPARSE_POINT = 0x400,
  OS_FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000,
  OS_FILE_FLAG_BACKUP_SEMANTICS = 0x02000000,
  OS_INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu,

  OS_PROCESS_QUERY_INFORMATION_VM_READ = 0x410,
  OS_PROCESS_QUERY_LIMITED_INFORMATION = 0x1000,
  OS_LOAD_WITH_ALTERED_SEARCH_PATH = 8,
  OS_NORMAL_PRIORITY_CLASS = 0x20,
  OS_INFINITE = 0xFFFFFFFFu,
  OS_WAIT_OBJECT_0 = 0,
  OS_WAIT_TIMEOUT = 258,

  OS_RT_RCDATA = 10,
  OS_RT_VERSION = 16,
  OS_VERSION_RESOURCE_ID = 1,
  OS_CSIDL_PROFILE = 0x28,
  OS_CSIDL_LOCAL_APPDATA = 0x1C,
  OS_MAX_PATH = 260,

  // The console control events a handler is given.
  OS_CTRL_C_EVENT = 0,
  OS_CTRL_BREAK_EVENT = 1,
  OS_CTRL_CLOSE_EVENT = 2,
  OS_CTRL_LOGOFF_EVENT = 5,
  OS_CTRL_SHUTDOWN_EVENT = 6,
};

enum os_std_stream : int32_t {
  OS_STD_INPUT = -10,
  OS_STD_OUTPUT = -11,
  OS_STD_ERROR = -12,
};

// The handles handed to the child; the Windows side puts them into the
// start-up record with STARTF_USESTDHANDLES and zeros elsewhere.
struct os_std_handles {
  os_handle input;
  os_handle output;
  os_handle error;
};

struct os_process_information {
  os_handle process;
  os_handle thread;
  uint32_t process_id;
  uint32_t thread_id;
};

// GetFinalPathNameByHandleW, as found at run time.
typedef uint32_t (*os_final_path_function)(os_handle file, char16_t* buffer,
                                           uint32_t capacity, uint32_t flags);

// The main module's entry.
typedef int32_t (*os_run_code_function)(int32_t argc, char16_t** argv);

// The console control handler as the logic writes it.
typedef int32_t (*os_console_handler)(uint32_t control_type);

// --- Runtime library ---------------------------------------------------------
int32_t os_argc();           // __argc
char16_t** os_wargv();       // __wargv; may be null
const char16_t* os_argv0();  // __wargv[0], or null when there is none

// mbstowcs on one byte followed by a zero byte; returns the count the runtime
// gives, (size_t)-1 on failure.
size_t os_mbstowcs_byte(char byte, char16_t* out);
// wcstoul in base 10 with errno cleared before; *range_error tells errno.
uint32_t os_wcstoul(const char16_t* text, const char16_t** end,
                    bool* range_error);
bool os_iswdigit(char16_t c);  // iswctype(c, _DIGIT)

void* os_allocate(size_t bytes);  // malloc; null on failure
void os_release(void* block);     // free

// Bytes to standard output (puts-like) and standard error, flushed at once.
void os_write_stdout(const char* bytes, size_t length);
void os_write_stderr(const char* bytes, size_t length);

[[noreturn]] void os_exit(uint32_t code);  // exit()
[[noreturn]] void os_abort();              // abort(), never a dialog

// --- Errors ------------------------------------------------------------------
uint32_t os_get_last_error();
// FormatMessageA(FROM_SYSTEM | IGNORE_INSERTS | ALLOCATE_BUFFER, 1033);
// the system's text, or null when it has none. Not released.
const char* os_format_message(uint32_t code);

// --- Resources ---------------------------------------------------------------
void* os_find_resource(uint32_t id, uint32_t type);  // FindResourceA(NULL, ...)
void* os_load_resource(void* resource);              // LoadResource(NULL, ...)
const void* os_lock_resource(void* loaded);          // LockResource
uint32_t os_sizeof_resource(void* resource);  // SizeofResource(NULL, ...)

// --- Files and directories ---------------------------------------------------
os_handle os_create_file(const char16_t* path, uint32_t access,
                         uint32_t share_mode, uint32_t disposition,
                         uint32_t flags);
bool os_write_file(os_handle file, const void* data, uint32_t length,
                   uint32_t* written);
bool os_close_handle(os_handle handle);
bool os_create_directory(const char16_t* path);
uint32_t os_get_file_attributes(const char16_t* path);
uint32_t os_get_short_path_name(const char16_t* path, char16_t* buffer,
                                uint32_t capacity);
// GetModuleHandleA("Kernel32.dll") and GetProcAddress of
// "GetFinalPathNameByHandleW", made anew on every call; null when missing.
os_final_path_function os_find_final_path_function();
// GetFullPathNameW: the absolute form of `path`; the length written, or the
// size needed (terminator included) when it does not fit, or 0 on failure.
uint32_t os_get_full_path_name(const char16_t* path, uint32_t capacity,
                               char16_t* buffer);

// A directory's entries, one at a time: FindFirstFileExW (basic information,
// large fetch) on "<directory>\*", then FindNextFileW; "." and ".." come too.
enum { OS_FIND_NAME_CAPACITY = 260 };
struct os_find_data {
  uint32_t attributes;
  char16_t name[OS_FIND_NAME_CAPACITY];
};
// OS_INVALID_HANDLE when the directory cannot be listed.
os_handle os_find_first_file(const char16_t* pattern, os_find_data* found);
// False at the end (OS_ERROR_NO_MORE_FILES) or on failure.
bool os_find_next_file(os_handle search, os_find_data* found);
void os_find_close(os_handle search);
bool os_delete_file(const char16_t* path);       // DeleteFileW
bool os_remove_directory(const char16_t* path);  // RemoveDirectoryW
bool os_set_file_attributes(const char16_t* path, uint32_t attributes);
// A handle on the folder `path` that every process of a run holds, the child
// by inheritance: CreateFileW with FILE_LIST_DIRECTORY, all sharing,
// inheritable, backup semantics. While one is open, an opening of the
// folder that shares nothing fails with a sharing violation; the folder can
// still be removed. OS_INVALID_HANDLE on failure.
os_handle os_open_folder_mark(const char16_t* path);

// What GetFileInformationByHandle tells of the object a handle opened.
struct os_file_information {
  uint32_t attributes;
  uint32_t volume_serial;
  uint64_t file_index;  // with the volume, the file's identity
  uint64_t size;
  uint64_t last_write_time;  // FILETIME count
};
bool os_get_file_information(os_handle file, os_file_information* information);
// GetFileAttributesExW: the attributes of `path`, or
// OS_INVALID_FILE_ATTRIBUTES; its size in `size`.
uint32_t os_get_file_size(const char16_t* path, uint64_t* size);
bool os_read_file(os_handle file, void* buffer, uint32_t length,
                  uint32_t* read);
// MoveFileExW, replacing an existing file at `to` only when asked.
bool os_move_file(const char16_t* from, const char16_t* to, bool replace);
// SetFileInformationByHandle with FileRenameInfo: the object the handle
// opened (with DELETE access) moves to the verbatim path `to`, never
// replacing anything there.
bool os_rename_by_handle(os_handle file, const char16_t* to);
// SetFileInformationByHandle with FileDispositionInfo: the object the handle
// opened goes when its last handle closes.
bool os_set_delete_on_close(os_handle file);

// --- Processes and modules ---------------------------------------------------
uint32_t os_get_module_file_name(char16_t* buffer, uint32_t capacity);
uint32_t os_get_process_image_name(os_handle process, char16_t* buffer,
                                   uint32_t capacity);
os_handle os_open_process(uint32_t access, uint32_t process_id);
uint32_t os_get_current_process_id();
// GetProcessTimes: when the process was created, as a FILETIME count; 0 when
// the system does not say.
uint64_t os_get_process_creation_time(os_handle process);
bool os_create_process(const char16_t* application, char16_t* command_line,
                       const os_std_handles* std_handles,
                       os_process_information* information);
uint32_t os_wait_for_single_object(os_handle handle, uint32_t milliseconds);
bool os_get_exit_code_process(os_handle process, uint32_t* exit_code);
bool os_terminate_process(os_handle process, uint32_t exit_code);
void* os_add_dll_directory(const char16_t* path);
os_module os_load_library(const char16_t* path, uint32_t flags);
void* os_get_proc_address(os_module module, const char* name);
void os_sleep(uint32_t milliseconds);
// GetTickCount64: milliseconds since the system started.
uint64_t os_get_tick_count();

// --- Environment, time and folders -------------------------------------------
uint32_t os_get_environment_variable(const char16_t* name, char16_t* buffer,
                                     uint32_t capacity);
bool os_set_environment_variable(const char16_t* name, const char16_t* value);
uint32_t os_get_temp_path(uint32_t capacity, char16_t* buffer);
uint64_t os_get_system_time_as_filetime();
// SHGetFolderPathW(NULL, folder, NULL, SHGFP_TYPE_CURRENT, buffer of 260).
int32_t os_get_folder_path(int32_t csidl, char16_t* buffer);

// --- The end of the session -------------------------------------------------
// What runs when the user's session ends (logoff, shutdown); the process may
// be ended as soon as it returns.
typedef void (*os_session_end_handler)();
// A program without a console or a window hears of the session's end only
// through a top-level window. A thread of its own makes one, hidden (never
// shown, and not message-only: such windows hear no broadcasts), answers
// WM_QUERYENDSESSION with yes and, on a WM_ENDSESSION that says the session
// ends, calls `handler`. False when the thread cannot be started; a window
// that cannot be made (no desktop) leaves the program without it, quietly.
bool os_watch_session_end(os_session_end_handler handler);

// --- Console and command line ------------------------------------------------
bool os_set_console_ctrl_handler(os_console_handler handler);
os_handle os_get_std_handle(os_std_stream which);
const char16_t* os_get_command_line();
char16_t** os_command_line_to_argv(const char16_t* command_line,
                                   int32_t* count);

// --- The lock that keeps clean-ups from overlapping --------------------------
void os_lock_cleanup();
void os_unlock_cleanup();
// --- The lock the main thread holds while it writes into the unpack folder ---
// A clean-up that has asked it to stop takes it to know that it has.
void os_lock_unpacking();
void os_unlock_unpacking();

// --- The logic's entry -------------------------------------------------------
// The one function the logic gives the platform (launcher/launcher_main.cc):
// the whole run of either role, from start to end. The program's entry calls
// it and ends with what it returns as the exit code.
int32_t launcher_main();
