// The end-to-end tests' main module: reports what run_code received and does
// what the environment asks, using the C runtime only.
//
//   ONEFILE_PROBE_REPORT  file to write the report to (UTF-8, one item a line)
//   ONEFILE_PROBE_EXIT    the value run_code returns (decimal or 0x hex)
//   ONEFILE_PROBE_SLEEP_MS  milliseconds to wait before returning
//   ONEFILE_PROBE_CTRL    a console control type the parent is asked to
//                         handle (test builds of the launcher only)
//   ONEFILE_PROBE_COPY_TO a folder to copy the unpack directory into
//   ONEFILE_PROBE_HOLD    "<holder program>|<file in the unpack
//   directory>|<ms>":
//                         another process keeps that file open for ms
//   ONEFILE_PROBE_MAKE_TREE  writes into the unpack directory a tree whose
//                         paths pass MAX_PATH and a read-only file
//   ONEFILE_PROBE_KILL_PARENT  ends the parent launcher (by the id in
//                         VESPIR_ONEFILE_PARENT) and goes on
//   ONEFILE_PROBE_HEARTBEAT  a file whose count grows every 50 ms while the
//                         probe waits
//   ONEFILE_PROBE_DONE    a file written when run_code returns
#include <windows.h>

#include <io.h>
#include <process.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "common/utf8.h"
#include "onefile_main_module.h"

static std::string utf8(const wchar_t* text) {
  if (text == nullptr) return "<none>";
  std::string out(wcslen(text) * 3 + 1, '\0');
  out.resize(utf16_to_utf8(reinterpret_cast<const char16_t*>(text), out.data(),
                           out.size()));
  return out;
}

static void report_line(FILE* report, const char* key, const wchar_t* value) {
  fprintf(report, "%s=%s\n", key, utf8(value).c_str());
}

static void write_report(int argc, wchar_t** argv) {
  const wchar_t* path = _wgetenv(L"ONEFILE_PROBE_REPORT");
  if (path == nullptr) return;
  FILE* report = _wfopen(path, L"wb");
  if (report == nullptr) return;
  fprintf(report, "argc=%d\n", argc);
  for (int i = 0; i < argc; i++) {
    fprintf(report, "argv[%d]=%s\n", i, utf8(argv[i]).c_str());
  }
  for (const wchar_t* name :
       {L"" ONEFILE_ENV_PARENT, L"" ONEFILE_ENV_START,
        L"" ONEFILE_ENV_DIRECTORY, L"" ONEFILE_ENV_ORIGINAL_ARGV0}) {
    report_line(report, utf8(name).c_str(), _wgetenv(name));
  }
  wchar_t* directory = _wgetcwd(nullptr, 0);
  report_line(report, "cwd", directory);
  free(directory);
  fclose(report);
}

// Asks the parent, a test build of the launcher, to run its control handler.
static void request_control_event(const wchar_t* type) {
  const wchar_t* temp = _wgetenv(L"TEMP");
  const wchar_t* parent = _wgetenv(L"" ONEFILE_ENV_PARENT);
  if (temp == nullptr || parent == nullptr) return;
  std::wstring path = std::wstring(temp) + L"\\onefile-test-ctrl-" + parent;
  FILE* request = _wfopen(path.c_str(), L"wb");
  if (request == nullptr) return;
  fputs(utf8(type).c_str(), request);
  fclose(request);
}

// The unpack directory, as both roles expand it.
// The folder the launcher unpacked into: the one this module was loaded
// from, the archive's first file lying at its top, in either mode.
static std::wstring unpack_directory() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&unpack_directory),
                          &self)) {
    return L"";
  }
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(self, path.data(), (DWORD)path.size());
  path.resize(length);
  size_t last = path.rfind(L'\\');
  return last == std::wstring::npos ? L"" : path.substr(0, last);
}

static void copy_file(const std::wstring& from, const std::wstring& to) {
  FILE* in = _wfopen(from.c_str(), L"rb");
  FILE* out = _wfopen(to.c_str(), L"wb");
  char buffer[65536];
  size_t count;
  while (in && out && (count = fread(buffer, 1, sizeof buffer, in)) > 0) {
    fwrite(buffer, 1, count, out);
  }
  if (in) fclose(in);
  if (out) fclose(out);
}

// Calls `visit` with the path below `folder` of everything there, a
// directory before what it holds.
static void walk_tree(const std::wstring& folder, const std::wstring& relative,
                      const std::function<void(const std::wstring&,
                                               const _wfinddata64_t&)>& visit) {
  std::wstring here = relative.empty() ? folder : folder + L"\\" + relative;
  struct _wfinddata64_t found;
  intptr_t search = _wfindfirst64((here + L"\\*").c_str(), &found);
  if (search == -1) return;
  do {
    std::wstring name = found.name;
    if (name == L"." || name == L"..") continue;
    std::wstring path = relative.empty() ? name : relative + L"\\" + name;
    visit(path, found);
    if (found.attrib & _A_SUBDIR) walk_tree(folder, path, visit);
  } while (_wfindnext64(search, &found) == 0);
  _findclose(search);
}

static void copy_tree(const std::wstring& from, const std::wstring& to) {
  _wmkdir(to.c_str());
  walk_tree(from, L"",
            [&](const std::wstring& path, const _wfinddata64_t& found) {
              if (found.attrib & _A_SUBDIR) {
                _wmkdir((to + L"\\" + path).c_str());
              } else {
                copy_file(from + L"\\" + path, to + L"\\" + path);
              }
            });
}

// Starts the holder on a file of the unpack directory and waits until it
// holds it.
static void hold_file(const std::wstring& request) {
  size_t first = request.find(L'|');
  size_t second = request.find(L'|', first + 1);
  if (first == std::wstring::npos || second == std::wstring::npos) return;
  std::wstring holder = request.substr(0, first);
  std::wstring file = unpack_directory() + L"\\" +
                      request.substr(first + 1, second - first - 1);
  std::wstring milliseconds = request.substr(second + 1);
  std::wstring quoted_file = L"\"" + file + L"\"";
  _wspawnl(_P_NOWAIT, holder.c_str(), L"holder", quoted_file.c_str(),
           milliseconds.c_str(), nullptr);
  std::wstring ready = file + L".held";
  for (int i = 0; i < 500 && _waccess(ready.c_str(), 0) != 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Names, sizes and times of change of everything below `folder`.
static std::wstring snapshot(const std::wstring& folder) {
  std::wstring listing;
  walk_tree(folder, L"",
            [&](const std::wstring& path, const _wfinddata64_t& found) {
              listing += path + L" " + std::to_wstring(found.size) + L" " +
                         std::to_wstring(found.time_write) + L"\n";
            });
  return listing;
}

static void start_again(const wchar_t* report_path, wchar_t* launch_path) {
  std::wstring before = snapshot(unpack_directory());
  const wchar_t* own_report = _wgetenv(L"ONEFILE_PROBE_REPORT");
  std::wstring first_report = own_report ? own_report : L"";
  std::wstring again = std::wstring(L"ONEFILE_PROBE_REPORT=") + report_path;
  _wputenv(again.c_str());
  _wputenv(L"ONEFILE_PROBE_AGAIN=");
  std::wstring quoted = L"\"" + std::wstring(launch_path) + L"\"";
  intptr_t code =
      _wspawnl(_P_WAIT, launch_path, quoted.c_str(), L"again", nullptr);
  std::wstring after = snapshot(unpack_directory());
  if (FILE* report = _wfopen(first_report.c_str(), L"ab")) {
    fprintf(report, "again_exit=%lld\n", (long long)code);
    fprintf(report, "tree_unchanged=%d\n", before == after && !before.empty());
    fclose(report);
  }
}

// What an application may leave in its folder: paths longer than MAX_PATH
// (written through "\\?\" paths) and a file marked read-only.
static void make_tree() {
  std::wstring folder = L"\\\\?\\" + unpack_directory() + L"\\made";
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring deep = folder;
  for (int level = 0; level < 3; level++) {
    deep += L"\\" + std::wstring(100, (wchar_t)(L'p' + level));
    CreateDirectoryW(deep.c_str(), nullptr);
  }
  for (const std::wstring& file :
       {deep + L"\\deep.txt", folder + L"\\read-only.txt"}) {
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  SetFileAttributesW((folder + L"\\read-only.txt").c_str(),
                     FILE_ATTRIBUTE_READONLY);
}

static void kill_parent() {
  const wchar_t* parent = _wgetenv(L"VESPIR_ONEFILE_PARENT");
  if (parent == nullptr) return;
  HANDLE process =
      OpenProcess(PROCESS_TERMINATE, FALSE, wcstoul(parent, nullptr, 10));
  if (process == nullptr) return;
  TerminateProcess(process, 9);
  WaitForSingleObject(process, 5000);
  CloseHandle(process);
}

// Waits `milliseconds`, writing a growing count to `heartbeat` as it goes,
// so that a test can tell when this process stopped.
static void wait_beating(unsigned long milliseconds, const wchar_t* heartbeat) {
  for (unsigned long waited = 0, beat = 0; waited < milliseconds;
       waited += 50, beat++) {
    if (heartbeat != nullptr) {
      if (FILE* file = _wfopen(heartbeat, L"wb")) {
        fprintf(file, "%lu\n", beat);
        fclose(file);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

ONEFILE_MAIN_MODULE_ENTRY {
  write_report(argc, argv);
  if (_wgetenv(L"ONEFILE_PROBE_MAKE_TREE") != nullptr) make_tree();
  if (const wchar_t* destination = _wgetenv(L"ONEFILE_PROBE_COPY_TO")) {
    copy_tree(unpack_directory(), destination);
  }
  if (const wchar_t* request = _wgetenv(L"ONEFILE_PROBE_HOLD")) {
    hold_file(request);
  }
  const wchar_t* again = _wgetenv(L"ONEFILE_PROBE_AGAIN");
  if (again != nullptr && *again != 0) {
    start_again(std::wstring(again).c_str(), argv[0]);
  }
  if (const wchar_t* type = _wgetenv(L"ONEFILE_PROBE_CTRL")) {
    request_control_event(type);
  }
  if (_wgetenv(L"ONEFILE_PROBE_KILL_PARENT") != nullptr) kill_parent();
  if (const wchar_t* wait = _wgetenv(L"ONEFILE_PROBE_SLEEP_MS")) {
    wait_beating(wcstoul(wait, nullptr, 10),
                 _wgetenv(L"ONEFILE_PROBE_HEARTBEAT"));
  }
  if (const wchar_t* done = _wgetenv(L"ONEFILE_PROBE_DONE")) {
    if (FILE* file = _wfopen(done, L"wb")) fclose(file);
  }
  const wchar_t* code = _wgetenv(L"ONEFILE_PROBE_EXIT");
  return code == nullptr ? 0 : (int32_t)wcstoul(code, nullptr, 0);
}
