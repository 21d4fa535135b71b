// What the benchmark programs ask of the system beyond platform.h: a precise
// clock that every process reads alike, process memory counters, and the few
// calls the benchmark's main module makes without the rest of the platform
// (it stays free of the shell's libraries, so that loading it costs what
// loading a plain application DLL costs).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Nanoseconds on the system's performance counter (QueryPerformanceCounter).
// The counter is one for the whole machine, so readings taken in different
// processes compare directly.
uint64_t bench_now_ns();

// A process's memory as the system counts it (GetProcessMemoryInfo with the
// extended counters).
struct bench_memory {
  uint64_t private_bytes;       // PrivateUsage: memory no file backs
  uint64_t peak_private_bytes;  // PeakPagefileUsage
  uint64_t working_set_bytes;   // WorkingSetSize
  uint64_t peak_working_set_bytes;
};

// Counters of a process by its handle; false when the system gives none (a
// process that has ended, a handle without query rights).
bool bench_process_memory(void* process, bench_memory* counters);
// Counters of a process by its id: opened for querying, read and closed.
bool bench_process_memory_by_id(uint32_t process_id, bench_memory* counters);

// GetEnvironmentVariableW into `buffer`; false when the variable is missing
// or does not fit.
bool bench_get_environment(const char16_t* name, char16_t* buffer,
                           uint32_t capacity);
// The whole file in a block of memory allocated for it (never released), or
// null when it cannot be read.
void* bench_read_whole_file(const char16_t* path);
// Creates (or replaces) the file and writes `length` bytes in one call.
bool bench_write_whole_file(const char16_t* path, const void* bytes,
                            uint32_t length);

// The two removals the clean-up is measured against, each of a folder and
// everything in it; they return 0 on success.
// SHFileOperationW with FO_DELETE and flags 0x414, as the launcher once did.
int32_t bench_remove_with_shell(const char16_t* folder);
// The plainest depth-first removal: FindFirstFileW, DeleteFileW and
// RemoveDirectoryW over "\\?\" paths, nothing else.
int32_t bench_remove_depth_first(const char16_t* folder);
