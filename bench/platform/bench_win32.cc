// The benchmark's own system calls (see bench.h).
// <windows.h> first: psapi.h builds on it.
#include <windows.h>

#include <psapi.h>
#include <shellapi.h>

#include <string>

#include "bench/platform/bench.h"

// The frequency is read once and cached in the zero-initialised static. With 10,000,000 ticks a
// second, 25,000,000 ticks give 2 s times 1e9 plus 5,000,000 times 1e9 / 1e7, that is
// 2,500,000,000 ns.
uint64_t bench_now_ns() {
  static LARGE_INTEGER frequency;
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Whole seconds and the rest apart, so that no product overflows.
  uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
  uint64_t per_second = static_cast<uint64_t>(frequency.QuadPart);
  // The remainder is below per_second, so its product with 1e9 stays within 64 bits for any
  // frequency under about 18 GHz.
  return ticks / per_second * 1000000000ull +
         ticks % per_second * 1000000000ull / per_second;
}

// Looked up at run time: kernel32 has it from Windows 7 on, psapi.dll before;
// neither import then ties the main module to one of them.
typedef BOOL(WINAPI* memory_info_function)(HANDLE, PROCESS_MEMORY_COUNTERS*,
                                           DWORD);

// The found pointer is cached in a static; when neither lookup succeeds it stays null and the
// lookup is tried again on the next call.
static memory_info_function find_memory_info_function() {
  static memory_info_function function;
  if (function != nullptr) return function;
  HMODULE kernel = GetModuleHandleA("Kernel32.dll");
  if (kernel != nullptr) {
    function = reinterpret_cast<memory_info_function>(reinterpret_cast<void*>(
        GetProcAddress(kernel, "K32GetProcessMemoryInfo")));
  }
  if (function == nullptr) {
    // The module is never freed, so a cached pointer into it stays valid for the process's life.
    HMODULE psapi = LoadLibraryA("psapi.dll");
    if (psapi != nullptr) {
      function = reinterpret_cast<memory_info_function>(reinterpret_cast<void*>(
          GetProcAddress(psapi, "GetProcessMemoryInfo")));
    }
  }
  return function;
}

bool bench_process_memory(void* process, bench_memory* counters) {
  memory_info_function function = find_memory_info_function();
  if (function == nullptr) return false;
  // cb and the size passed both give the extended struct, which is what makes the call fill
  // PrivateUsage.
  PROCESS_MEMORY_COUNTERS_EX read = {};
  read.cb = sizeof read;
  if (!function(static_cast<HANDLE>(process),
                reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&read),
                sizeof read)) {
    return false;
  }
  counters->private_bytes = read.PrivateUsage;
  counters->peak_private_bytes = read.PeakPagefileUsage;
  counters->working_set_bytes = read.WorkingSetSize;
  counters->peak_working_set_bytes = read.PeakWorkingSetSize;
  return true;
}

bool bench_process_memory_by_id(uint32_t process_id, bench_memory* counters) {
  // Query and VM-read rights together are what the older psapi function asks for.
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ,
                               FALSE, process_id);
  if (process == nullptr) return false;
  bool read = bench_process_memory(process, counters);
  CloseHandle(process);
  return read;
}

bool bench_get_environment(const char16_t* name, char16_t* buffer,
                           uint32_t capacity) {
  DWORD length =
      GetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(name),
                              reinterpret_cast<wchar_t*>(buffer), capacity);
  // A missing variable or an empty value gives 0; one too long gives the size it needs, terminator
  // included, which is at least capacity. With capacity 32, a 40-unit value returns 41 and the
  // call fails.
  return length != 0 && length < capacity;
}

void* bench_read_whole_file(const char16_t* path) {
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path),
                            GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size;
  void* block = nullptr;
  // An empty file gets no block, so it returns null as an unreadable one does.
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    block = VirtualAlloc(nullptr, static_cast<SIZE_T>(size.QuadPart),
                         MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  // ReadFile takes at most 4 GiB less one byte a call; read in pieces.
  uint8_t* at = static_cast<uint8_t*>(block);
  int64_t left = block == nullptr ? 0 : size.QuadPart;
  while (left > 0) {
    // Pieces of 1 GiB, so a 3 GiB file takes three calls.
    DWORD piece = left > (1 << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD read = 0;
    // A read of nothing means the file ended before its reported size; the block is freed so a
    // caller never gets half-filled data.
    if (!ReadFile(file, at, piece, &read, nullptr) || read == 0) {
      VirtualFree(block, 0, MEM_RELEASE);
      block = nullptr;
      break;
    }
    at += read;
    left -= read;
  }
  CloseHandle(file);
  return block;
}

bool bench_write_whole_file(const char16_t* path, const void* bytes,
                            uint32_t length) {
  HANDLE file =
      CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_WRITE, 0,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes, length, &written, nullptr);
  CloseHandle(file);
  return ok && written == length;
}

int32_t bench_remove_with_shell(const char16_t* folder) {
  std::wstring list = reinterpret_cast<const wchar_t*>(folder);
  // c_str adds a second terminator after the pushed one, giving the double ending the list needs.
  list.push_back(L'\0');  // a list of paths, ended by an empty one
  SHFILEOPSTRUCTW request = {};
  request.wFunc = FO_DELETE;
  request.pFrom = list.c_str();
  request.pTo = L"";
  request.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  request.lpszProgressTitle = L"";
  return SHFileOperationW(&request);
}

// The one path string serves the whole walk: each name is appended, then cut back to the folder's
// length.
static bool remove_below(std::wstring& path) {
  size_t length = path.size();
  path += L"\\*";
  WIN32_FIND_DATAW found;
  HANDLE listing = FindFirstFileW(path.c_str(), &found);
  path.resize(length);
  bool removed = true;
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      const wchar_t* name = found.cFileName;
      // Skipping "." and ".." keeps the walk from recursing into the folder itself or its parent.
      if (name[0] == L'.' &&
          (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) {
        continue;
      }
      path += L'\\';
      path += name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // The removal comes before the && so a failure earlier never short-circuits a later
        // deletion; the walk goes on and only the result records it.
        removed = remove_below(path) && removed;
      } else {
        removed = DeleteFileW(path.c_str()) && removed;
      }
      path.resize(length);
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
  }
  // The folder itself goes last, once its content is gone; anything left makes this fail.
  return RemoveDirectoryW(path.c_str()) && removed;
}

int32_t bench_remove_depth_first(const char16_t* folder) {
  // The "\\?\" prefix lifts the path length limit but takes the folder as an absolute path with
  // backslashes only.
  std::wstring path = L"\\\\?\\";
  path += reinterpret_cast<const wchar_t*>(folder);
  return remove_below(path) ? 0 : 1;
}
