// The real platform: each function is one Windows or C-runtime call, made
// with the arguments the logic asks for. wchar_t is 16 bits here, so UTF-16
// text passes as it is.
// <windows.h> first: the shell's headers build on it.
#include <windows.h>

#include <errno.h>
#include <shellapi.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <wctype.h>

#include "platform/platform.h"
#include "platform/win32_console.h"

// The wide() casts below and every call that passes char16_t text straight to a W function depend
// on this size match.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");

// The values platform.h names are the system's own.
static_assert(OS_ERROR_SUCCESS == ERROR_SUCCESS);
// Each assert ties a platform.h number to the system header. The fake and the logic can then use
// the OS_ names while this file passes them through unchanged.
static_assert(OS_ERROR_FILE_NOT_FOUND == ERROR_FILE_NOT_FOUND);
static_assert(OS_ERROR_PATH_NOT_FOUND == ERROR_PATH_NOT_FOUND);
static_assert(OS_ERROR_ACCESS_DENIED == ERROR_ACCESS_DENIED);
static_assert(OS_ERROR_INVALID_HANDLE == ERROR_INVALID_HANDLE);
static_assert(OS_ERROR_NOT_ENOUGH_MEMORY == ERROR_NOT_ENOUGH_MEMORY);
static_assert(OS_ERROR_INVALID_PARAMETER == ERROR_INVALID_PARAMETER);
static_assert(OS_ERROR_NO_MORE_FILES == ERROR_NO_MORE_FILES);
static_assert(OS_ERROR_SHARING_VIOLATION == ERROR_SHARING_VIOLATION);
static_assert(OS_ERROR_DISK_FULL == ERROR_DISK_FULL);
static_assert(OS_ERROR_DIR_NOT_EMPTY == ERROR_DIR_NOT_EMPTY);
static_assert(OS_ERROR_FILENAME_EXCED_RANGE == ERROR_FILENAME_EXCED_RANGE);
static_assert(OS_ERROR_MOD_NOT_FOUND == ERROR_MOD_NOT_FOUND);
static_assert(OS_ERROR_PROC_NOT_FOUND == ERROR_PROC_NOT_FOUND);
static_assert(OS_ERROR_ALREADY_EXISTS == ERROR_ALREADY_EXISTS);
static_assert(OS_ERROR_BAD_EXE_FORMAT == ERROR_BAD_EXE_FORMAT);
static_assert(OS_ERROR_ENVVAR_NOT_FOUND == ERROR_ENVVAR_NOT_FOUND);
static_assert(OS_GENERIC_READ == GENERIC_READ);
static_assert(OS_GENERIC_WRITE == GENERIC_WRITE);
static_assert(OS_DELETE == DELETE);
static_assert(OS_FILE_READ_ATTRIBUTES == FILE_READ_ATTRIBUTES);
static_assert(OS_FILE_SHARE_READ == FILE_SHARE_READ);
static_assert(OS_FILE_SHARE_WRITE == FILE_SHARE_WRITE);
static_assert(OS_FILE_SHARE_DELETE == FILE_SHARE_DELETE);
static_assert(OS_CREATE_ALWAYS == CREATE_ALWAYS);
static_assert(OS_OPEN_EXISTING == OPEN_EXISTING);
static_assert(OS_FILE_ATTRIBUTE_READONLY == FILE_ATTRIBUTE_READONLY);
static_assert(OS_FILE_ATTRIBUTE_DIRECTORY == FILE_ATTRIBUTE_DIRECTORY);
static_assert(OS_FILE_ATTRIBUTE_NORMAL == FILE_ATTRIBUTE_NORMAL);
static_assert(OS_FILE_ATTRIBUTE_REPARSE_POINT == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(OS_FILE_FLAG_OPEN_REPARSE_POINT == FILE_FLAG_OPEN_REPARSE_POINT);
static_assert(OS_FILE_FLAG_BACKUP_SEMANTICS == FILE_FLAG_BACKUP_SEMANTICS);
static_assert(OS_INVALID_FILE_ATTRIBUTES == INVALID_FILE_ATTRIBUTES);
// Two access rights are named here as one OS_ constant, so the comparison is against their bitwise
// or.
static_assert(OS_PROCESS_QUERY_INFORMATION_VM_READ ==
              (PROCESS_QUERY_INFORMATION | PROCESS_VM_READ));
static_assert(OS_PROCESS_QUERY_LIMITED_INFORMATION ==
              PROCESS_QUERY_LIMITED_INFORMATION);
static_assert(OS_LOAD_WITH_ALTERED_SEARCH_PATH ==
              LOAD_WITH_ALTERED_SEARCH_PATH);
static_assert(OS_NORMAL_PRIORITY_CLASS == NORMAL_PRIORITY_CLASS);
static_assert(OS_INFINITE == INFINITE);
static_assert(OS_WAIT_OBJECT_0 == WAIT_OBJECT_0);
static_assert(OS_WAIT_TIMEOUT == WAIT_TIMEOUT);
// RT_RCDATA is MAKEINTRESOURCE(10), a pointer no constant expression can
// compare; os_find_resource makes it from the number with the same macro.
static_assert(OS_CSIDL_PROFILE == CSIDL_PROFILE);
static_assert(OS_CSIDL_LOCAL_APPDATA == CSIDL_LOCAL_APPDATA);
static_assert(OS_MAX_PATH == MAX_PATH);
static_assert(OS_CTRL_C_EVENT == CTRL_C_EVENT);
static_assert(OS_CTRL_BREAK_EVENT == CTRL_BREAK_EVENT);
static_assert(OS_CTRL_CLOSE_EVENT == CTRL_CLOSE_EVENT);
static_assert(OS_CTRL_LOGOFF_EVENT == CTRL_LOGOFF_EVENT);
static_assert(OS_CTRL_SHUTDOWN_EVENT == CTRL_SHUTDOWN_EVENT);
// The standard-handle ids are DWORD values in the system header, so the enum is cast before it is
// compared.
static_assert((DWORD)OS_STD_INPUT == STD_INPUT_HANDLE);
static_assert((DWORD)OS_STD_OUTPUT == STD_OUTPUT_HANDLE);
static_assert((DWORD)OS_STD_ERROR == STD_ERROR_HANDLE);
// copy_find_data checks this capacity again against the real cFileName array.
static_assert(OS_FIND_NAME_CAPACITY == MAX_PATH);

// These are reinterpret casts, not conversions. They are valid only because of the size assert
// above.
static wchar_t* wide(char16_t* text) {
  return reinterpret_cast<wchar_t*>(text);
}
static const wchar_t* wide(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

// --- Runtime library ---------------------------------------------------------
int32_t os_argc() { return __argc; }
// __wargv may be null, as os_argv0 allows for. This returns it unchecked.
char16_t** os_wargv() { return reinterpret_cast<char16_t**>(__wargv); }
const char16_t* os_argv0() {
  if (__wargv == nullptr || __argc < 1) return nullptr;
  return reinterpret_cast<const char16_t*>(__wargv[0]);
}

// Converts one byte through the C runtime's current locale by handing mbstowcs a two-element
// string. It returns the number of wide characters written: 1 for an ordinary byte, 0 for a NUL
// byte, or (size_t)-1 for a byte the locale rejects.
size_t os_mbstowcs_byte(char narrow, char16_t* out) {
  const char text[2] = {narrow, 0};
  wchar_t converted[2] = {0, 0};
  size_t count = mbstowcs(converted, text, 2);
  *out = static_cast<char16_t>(converted[0]);
  return count;
}

// Always base 10. unsigned long is 32 bits on Windows, so the final cast keeps every value wcstoul
// can return.
uint32_t os_wcstoul(const char16_t* text, const char16_t** end,
                    bool* range_error) {
  wchar_t* stop = nullptr;
  // errno is cleared first so that a stale value from an earlier call is not read as ERANGE from
  // this one.
  errno = 0;
  unsigned long value = wcstoul(wide(text), &stop, 10);
  *range_error = errno != 0;
  *end = reinterpret_cast<const char16_t*>(stop);
  return static_cast<uint32_t>(value);
}

// _DIGIT is the C runtime's classification mask, so the answer follows the runtime's tables rather
// than a plain '0'..'9' range.
bool os_iswdigit(char16_t c) { return iswctype(c, _DIGIT) != 0; }

void* os_allocate(size_t bytes) { return malloc(bytes); }
void os_release(void* block) { free(block); }

// Each write is flushed at once, so stdout and stderr text keeps its order and is out before an
// os_exit or os_abort.
void os_write_stdout(const char* bytes, size_t length) {
  fwrite(bytes, 1, length, stdout);
  fflush(stdout);
}

void os_write_stderr(const char* bytes, size_t length) {
  fwrite(bytes, 1, length, stderr);
  fflush(stderr);
}

// exit runs atexit handlers and flushes C streams before the process ends with the code.
void os_exit(uint32_t code) { exit(static_cast<int>(code)); }

// Ends the process with code 3, the value FakeProcessEnd mirrors for an abort.
void os_abort() { abort(); }

// --- Errors ------------------------------------------------------------------
uint32_t os_get_last_error() { return GetLastError(); }

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text, which is released with
// LocalFree. The result is null when no message exists for the code in the language given.
const char* os_format_message(uint32_t code) {
  char* text = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
          FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, 1033, reinterpret_cast<char*>(&text), 0, nullptr);
  return length == 0 ? nullptr : text;
}

// --- Resources ---------------------------------------------------------------
void* os_find_resource(uint32_t id, uint32_t type) {
  // A null module means the executable's own resources. MAKEINTRESOURCEA turns both numbers into
  // the pointer form the call takes, so RT_RCDATA is rebuilt here from its number.
  return FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type));
}

void* os_load_resource(void* resource) {
  return LoadResource(nullptr, static_cast<HRSRC>(resource));
}

const void* os_lock_resource(void* loaded) {
  return LockResource(static_cast<HGLOBAL>(loaded));
}

// Returns 0 when the size cannot be found.
uint32_t os_sizeof_resource(void* resource) {
  return SizeofResource(nullptr, static_cast<HRSRC>(resource));
}

// --- Files and directories ---------------------------------------------------
os_handle os_create_file(const char16_t* path, uint32_t access,
                         uint32_t share_mode, uint32_t disposition,
                         uint32_t flags) {
  // No security attributes are passed, so the handle is not inherited by children. Failure returns
  // INVALID_HANDLE_VALUE, not null.
  return CreateFileW(wide(path), access, share_mode, nullptr, disposition,
                     flags, nullptr);
}

bool os_write_file(os_handle file, const void* data, uint32_t length,
                   uint32_t* written) {
  // count starts at 0 so *written is defined even when WriteFile fails.
  DWORD count = 0;
  BOOL ok = WriteFile(file, data, length, &count, nullptr);
  *written = count;
  return ok != 0;
}

bool os_close_handle(os_handle handle) { return CloseHandle(handle) != 0; }

bool os_create_directory(const char16_t* path) {
  return CreateDirectoryW(wide(path), nullptr) != 0;
}

// Failure gives INVALID_FILE_ATTRIBUTES, the value asserted equal to OS_INVALID_FILE_ATTRIBUTES.
uint32_t os_get_file_attributes(const char16_t* path) {
  return GetFileAttributesW(wide(path));
}

// On success the result is the length without the terminator. If the buffer is too small it is the
// size needed with the terminator, and 0 means failure. For example, a 10-unit short path with
// capacity 8 returns 11.
uint32_t os_get_short_path_name(const char16_t* path, char16_t* buffer,
                                uint32_t capacity) {
  return GetShortPathNameW(wide(path), reinterpret_cast<wchar_t*>(buffer),
                           capacity);
}

// GetModuleHandleA takes no reference, so nothing is freed. A null result means the function is
// absent and callers must do without final paths.
os_final_path_function os_find_final_path_function() {
  HMODULE kernel = GetModuleHandleA("Kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<os_final_path_function>(reinterpret_cast<void*>(
      GetProcAddress(kernel, "GetFinalPathNameByHandleW")));
}

// Unlike the short-path call above, capacity comes before buffer here, following the system's own
// order.
uint32_t os_get_full_path_name(const char16_t* path, uint32_t capacity,
                               char16_t* buffer) {
  return GetFullPathNameW(wide(path), capacity, wide(buffer), nullptr);
}

// The whole array is copied and the last unit then forced to 0. The name therefore stays
// terminated even if the system filled every slot.
static void copy_find_data(const WIN32_FIND_DATAW& data, os_find_data* found) {
  static_assert(
      sizeof data.cFileName / sizeof data.cFileName[0] == OS_FIND_NAME_CAPACITY,
      "a name of the system's size");
  found->attributes = data.dwFileAttributes;
  for (int i = 0; i < OS_FIND_NAME_CAPACITY; i++) {
    found->name[i] = static_cast<char16_t>(data.cFileName[i]);
  }
  found->name[OS_FIND_NAME_CAPACITY - 1] = 0;
}

os_handle os_find_first_file(const char16_t* pattern, os_find_data* found) {
  WIN32_FIND_DATAW data;
  // FindExInfoBasic skips the 8.3 short name and FIND_FIRST_EX_LARGE_FETCH asks for bigger
  // batches; both only affect speed. *found is written only when a search handle is returned. That
  // handle is ended with os_find_close, not os_close_handle.
  HANDLE search = FindFirstFileExW(wide(pattern), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search != INVALID_HANDLE_VALUE) copy_find_data(data, found);
  return search;
}

bool os_find_next_file(os_handle search, os_find_data* found) {
  WIN32_FIND_DATAW data;
  // At the end of a listing this returns false with ERROR_NO_MORE_FILES as the last error.
  if (!FindNextFileW(search, &data)) return false;
  copy_find_data(data, found);
  return true;
}

void os_find_close(os_handle search) { FindClose(search); }

bool os_delete_file(const char16_t* path) {
  return DeleteFileW(wide(path)) != 0;
}

bool os_remove_directory(const char16_t* path) {
  return RemoveDirectoryW(wide(path)) != 0;
}

bool os_set_file_attributes(const char16_t* path, uint32_t attributes) {
  return SetFileAttributesW(wide(path), attributes) != 0;
}

// The handle is made inheritable, and os_create_process passes TRUE for inheritance, so a child
// started afterwards holds it too. All three share modes let others keep reading, writing,
// renaming or deleting in the directory. FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory
// at all.
os_handle os_open_folder_mark(const char16_t* path) {
  SECURITY_ATTRIBUTES inheritable = {};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;
  return CreateFileW(wide(path), FILE_LIST_DIRECTORY,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inheritable, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// Builds one 64-bit value from two 32-bit halves: high 1, low 2 gives 0x1'00000002.
static uint64_t joined(DWORD high, DWORD low) {
  return (static_cast<uint64_t>(high) << 32) | low;
}

// The volume serial together with the 64-bit file index identifies a file independently of the
// path used to open it.
bool os_get_file_information(os_handle file, os_file_information* information) {
  BY_HANDLE_FILE_INFORMATION found;
  if (!GetFileInformationByHandle(file, &found)) return false;
  information->attributes = found.dwFileAttributes;
  information->volume_serial = found.dwVolumeSerialNumber;
  information->file_index = joined(found.nFileIndexHigh, found.nFileIndexLow);
  information->size = joined(found.nFileSizeHigh, found.nFileSizeLow);
  information->last_write_time = joined(found.ftLastWriteTime.dwHighDateTime,
                                        found.ftLastWriteTime.dwLowDateTime);
  return true;
}

// Returns the attributes, or INVALID_FILE_ATTRIBUTES with *size left untouched when the path
// cannot be queried.
uint32_t os_get_file_size(const char16_t* path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path), GetFileExInfoStandard, &data)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  *size = joined(data.nFileSizeHigh, data.nFileSizeLow);
  return data.dwFileAttributes;
}

bool os_read_file(os_handle file, void* buffer, uint32_t length,
                  uint32_t* read) {
  DWORD count = 0;
  BOOL ok = ReadFile(file, buffer, length, &count, nullptr);
  *read = count;
  return ok != 0;
}

// Without replace, an existing target makes the move fail with ERROR_ALREADY_EXISTS.
bool os_move_file(const char16_t* from, const char16_t* to, bool replace) {
  return MoveFileExW(wide(from), wide(to),
                     replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
}

// The name goes to the system as given: the NT form of the verbatim path
// ("\??\" in place of "\\?\"), which every version takes.
bool os_rename_by_handle(os_handle file, const char16_t* to) {
  // The terminator is found by hand because `to` is char16_t text.
  size_t length = 0;
  while (to[length] != 0) length++;
  // At least 4 units are required because the prefix test below reads to[0]..to[3]. 32767 is the
  // longest path the system accepts.
  if (length < 4 || length > 32767) return false;
  // FILE_RENAME_INFO already holds one FileName element. The extra unit stays 0 from calloc and
  // terminates the copied name, while FileNameLength, in bytes, leaves it out.
  size_t bytes = sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t);
  FILE_RENAME_INFO* rename = static_cast<FILE_RENAME_INFO*>(calloc(1, bytes));
  if (rename == nullptr) return false;
  // With ReplaceIfExists FALSE, an existing target makes the rename fail instead of being
  // overwritten. The handle must have been opened with DELETE access.
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
  for (size_t i = 0; i < length; i++) rename->FileName[i] = to[i];
  if (to[0] == u'\\' && to[1] == u'\\' && to[2] == u'?' && to[3] == u'\\') {
    rename->FileName[1] = L'?';
    rename->FileName[2] = L'?';
  }
  BOOL ok = SetFileInformationByHandle(file, FileRenameInfo, rename,
                                       static_cast<DWORD>(bytes));
  free(rename);
  return ok != 0;
}

// The file is removed when its last handle closes. The handle must carry DELETE access, or the
// call fails.
bool os_set_delete_on_close(os_handle file) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// --- Processes and modules ---------------------------------------------------
uint32_t os_get_module_file_name(char16_t* buffer, uint32_t capacity) {
  // A null module means the executable itself. When the name does not fit, the result is capped at
  // capacity and the text is cut short.
  return GetModuleFileNameW(nullptr, wide(buffer), capacity);
}

// Looked up at run time so that the executable loads on every Windows it
// names in its manifest; older systems keep the function in psapi.dll only.
typedef DWORD(WINAPI* module_file_name_ex_function)(HANDLE, HMODULE, LPWSTR,
                                                    DWORD);

uint32_t os_get_process_image_name(os_handle process, char16_t* buffer,
                                   uint32_t capacity) {
  // The pointer is cached in a static, so the lookup runs until it first succeeds. psapi.dll, once
  // loaded, stays loaded for the cached pointer.
  static module_file_name_ex_function function;
  if (function == nullptr) {
    HMODULE kernel = GetModuleHandleA("Kernel32.dll");
    if (kernel != nullptr) {
      function = reinterpret_cast<module_file_name_ex_function>(
          reinterpret_cast<void*>(
              GetProcAddress(kernel, "K32GetModuleFileNameExW")));
    }
    if (function == nullptr) {
      HMODULE psapi = LoadLibraryA("psapi.dll");
      if (psapi != nullptr) {
        function = reinterpret_cast<module_file_name_ex_function>(
            reinterpret_cast<void*>(
                GetProcAddress(psapi, "GetModuleFileNameExW")));
      }
    }
    // 0 is the call's own failure value, so callers cannot tell a missing function from a failed
    // query.
    if (function == nullptr) return 0;
  }
  // A null module asks for the main executable of the process behind `process`.
  return function(process, nullptr, wide(buffer), capacity);
}

os_handle os_open_process(uint32_t access, uint32_t process_id) {
  // FALSE keeps this handle out of children. Failure returns null.
  return OpenProcess(access, FALSE, process_id);
}

uint32_t os_get_current_process_id() { return GetCurrentProcessId(); }

// A FILETIME, in 100-ns units since 1601. 0 stands for failure, so a caller cannot mistake it for
// a real time.
uint64_t os_get_process_creation_time(os_handle process) {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) |
         created.dwLowDateTime;
}

// All inheritable handles pass to the child, and its standard streams are the three given.
// command_line is writable because CreateProcessW may change it in place.
bool os_create_process(const char16_t* application, char16_t* command_line,
                       const os_std_handles* std_handles,
                       os_process_information* information) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = std_handles->input;
  startup.hStdOutput = std_handles->output;
  startup.hStdError = std_handles->error;
  PROCESS_INFORMATION created = {};
  BOOL ok = CreateProcessW(wide(application), wide(command_line), nullptr,
                           nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr,
                           nullptr, &startup, &created);
  // These are copied even on failure, when they stay zero from the initializer. On success the
  // caller owns and closes both handles.
  information->process = created.hProcess;
  information->thread = created.hThread;
  information->process_id = created.dwProcessId;
  information->thread_id = created.dwThreadId;
  return ok != 0;
}

// Returns OS_WAIT_OBJECT_0 when signalled, OS_WAIT_TIMEOUT when the time runs out, or WAIT_FAILED.
uint32_t os_wait_for_single_object(os_handle handle, uint32_t milliseconds) {
  return WaitForSingleObject(handle, milliseconds);
}

// While the process runs the code read is STILL_ACTIVE, so a caller waits first before trusting
// it.
bool os_get_exit_code_process(os_handle process, uint32_t* exit_code) {
  DWORD code = 0;
  BOOL ok = GetExitCodeProcess(process, &code);
  *exit_code = code;
  return ok != 0;
}

// Termination completes asynchronously; a wait on the handle shows when it is done.
bool os_terminate_process(os_handle process, uint32_t exit_code) {
  return TerminateProcess(process, exit_code) != 0;
}

// Looked up at run time for the same reason as the image name above: systems
// without it would refuse to load the executable at all.
typedef void*(WINAPI* add_dll_directory_function)(PCWSTR);

// No caching: each call looks the function up again. The result is the cookie the system returns,
// or null when the function is absent or fails.
void* os_add_dll_directory(const char16_t* path) {
  HMODULE kernel = GetModuleHandleA("Kernel32.dll");
  if (kernel == nullptr) return nullptr;
  add_dll_directory_function function =
      reinterpret_cast<add_dll_directory_function>(
          reinterpret_cast<void*>(GetProcAddress(kernel, "AddDllDirectory")));
  return function == nullptr ? nullptr : function(wide(path));
}

// Flags pass through as given. With OS_LOAD_WITH_ALTERED_SEARCH_PATH the DLL's own directory is
// searched for its dependencies.
os_module os_load_library(const char16_t* path, uint32_t flags) {
  return LoadLibraryExW(wide(path), nullptr, flags);
}

void* os_get_proc_address(os_module module, const char* name) {
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(module), name));
}

// Unlike the 32-bit tick count, GetTickCount64 does not wrap after about 49 days.
void os_sleep(uint32_t milliseconds) { Sleep(milliseconds); }

uint64_t os_get_tick_count() { return GetTickCount64(); }

// --- Environment, time and folders -------------------------------------------
uint32_t os_get_environment_variable(const char16_t* name, char16_t* buffer,
                                     uint32_t capacity) {
  // For "abc": capacity 4 returns 3, while capacity 3 returns 4, the size needed with the
  // terminator. 0 means missing (ERROR_ENVVAR_NOT_FOUND) or an empty value.
  return GetEnvironmentVariableW(wide(name), wide(buffer), capacity);
}

// A null value removes the variable. Changes reach children created afterwards, since
// os_create_process passes a null environment.
bool os_set_environment_variable(const char16_t* name, const char16_t* value) {
  return SetEnvironmentVariableW(wide(name), wide(value)) != 0;
}

// The path returned ends in a backslash, as the fake's default does.
uint32_t os_get_temp_path(uint32_t capacity, char16_t* buffer) {
  return GetTempPathW(capacity, wide(buffer));
}

// 100-ns units since 1601 UTC, the same scale as the process creation time.
uint64_t os_get_system_time_as_filetime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// Returns an HRESULT, 0 on success. The buffer must hold OS_MAX_PATH units, and SHGFP_TYPE_CURRENT
// asks for the folder's present location.
int32_t os_get_folder_path(int32_t csidl, char16_t* buffer) {
  return SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT,
                          wide(buffer));
}

// --- The end of the session -------------------------------------------------
// User32 is loaded by the watching thread alone: the child and the parent's
// own start-up never pay for it.
typedef ATOM(WINAPI* register_class_function)(const WNDCLASSW*);
typedef HWND(WINAPI* create_window_function)(DWORD, LPCWSTR, LPCWSTR, DWORD,
                                             int, int, int, int, HWND, HMENU,
                                             HINSTANCE, LPVOID);
typedef BOOL(WINAPI* get_message_function)(LPMSG, HWND, UINT, UINT);
typedef LRESULT(WINAPI* dispatch_message_function)(const MSG*);

// Both are set before the window exists, so the window procedure always finds them filled.
static os_session_end_handler session_end_handler;
static WNDPROC default_window_procedure;

static LRESULT CALLBACK session_window_procedure(HWND window, UINT message,
                                                 WPARAM ends, LPARAM flags) {
  // Answering TRUE never holds up the end of the session.
  if (message == WM_QUERYENDSESSION) return TRUE;
  if (message == WM_ENDSESSION) {
    // A nonzero wParam means the session really ends. The handler then runs on the watching
    // thread, not the main one.
    if (ends) session_end_handler();
    return 0;
  }
  return default_window_procedure(window, message, ends, flags);
}

// The detour through void* converts the FARPROC from GetProcAddress into the wanted function type.
template <typename Function>
static Function user_function(HMODULE user, const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(user, name)));
}

static DWORD WINAPI watch_session(void*) {
  HMODULE user = LoadLibraryW(L"user32.dll");
  if (user == nullptr) return 0;
  auto register_class =
      user_function<register_class_function>(user, "RegisterClassW");
  auto create_window =
      user_function<create_window_function>(user, "CreateWindowExW");
  auto get_message = user_function<get_message_function>(user, "GetMessageW");
  auto dispatch_message =
      user_function<dispatch_message_function>(user, "DispatchMessageW");
  default_window_procedure = user_function<WNDPROC>(user, "DefWindowProcW");
  if (register_class == nullptr || create_window == nullptr ||
      get_message == nullptr || dispatch_message == nullptr ||
      default_window_procedure == nullptr) {
    return 0;
  }
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = session_window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"onefile-session";
  if (register_class(&window_class) == 0) return 0;
  // A top-level window is used, never shown, because end-of-session messages go to top-level
  // windows.
  HWND window =
      create_window(0, window_class.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0,
                    0, nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr) return 0;
  MSG message;
  while (get_message(&message, nullptr, 0, 0) > 0) dispatch_message(&message);
  return 0;
}

bool os_watch_session_end(os_session_end_handler handler) {
#ifdef ONEFILE_NO_SESSION_WINDOW  // the benchmark's launcher without it
  return false;
#endif
  // The handler is stored before the thread starts, so the thread always sees it.
  session_end_handler = handler;
  // Only 64 KiB of stack is reserved. Closing the handle at once does not stop the thread; it runs
  // until the process ends.
  HANDLE thread = CreateThread(nullptr, 64 * 1024, watch_session, nullptr,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}

// --- Console and command line ------------------------------------------------
std::atomic<os_console_handler> shared_console_handler;

// The system calls this on a thread of its own. The atomic makes a handler stored by
// os_set_console_ctrl_handler visible there.
static BOOL WINAPI console_handler_trampoline(DWORD control_type) {
  return shared_console_handler.load()(control_type);
}

bool os_set_console_ctrl_handler(os_console_handler handler) {
  shared_console_handler.store(handler);
  // Registration adds the trampoline to the process's handler list; the handler it forwards to is
  // whatever was stored last.
  return SetConsoleCtrlHandler(console_handler_trampoline, TRUE) != 0;
}

// Returns null when the process has no such stream, or INVALID_HANDLE_VALUE on failure.
os_handle os_get_std_handle(os_std_stream which) {
  return GetStdHandle(static_cast<DWORD>(which));
}

// The text belongs to the process and is never freed.
const char16_t* os_get_command_line() {
  return reinterpret_cast<const char16_t*>(GetCommandLineW());
}

// The array comes back as one block released with LocalFree, or null on failure with *count set
// from the call.
char16_t** os_command_line_to_argv(const char16_t* command_line,
                                   int32_t* count) {
  int split_count = 0;
  wchar_t** arguments = CommandLineToArgvW(wide(command_line), &split_count);
  *count = split_count;
  return reinterpret_cast<char16_t**>(arguments);
}

// --- The clean-up lock -------------------------------------------------------
static SRWLOCK cleanup_lock = SRWLOCK_INIT;

// SRW locks are not recursive: locking again on the same thread deadlocks. The clean-up and
// unpacking locks are separate, so holding one never blocks the other.
void os_lock_cleanup() { AcquireSRWLockExclusive(&cleanup_lock); }
void os_unlock_cleanup() { ReleaseSRWLockExclusive(&cleanup_lock); }

static SRWLOCK unpacking_lock = SRWLOCK_INIT;

void os_lock_unpacking() { AcquireSRWLockExclusive(&unpacking_lock); }
void os_unlock_unpacking() { ReleaseSRWLockExclusive(&unpacking_lock); }
