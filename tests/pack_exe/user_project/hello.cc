// The user project's main module: copies its data file, with its arguments,
// into the file its first argument names, and returns 7.
#include <stdio.h>

#include <string>

#include <windows.h>

#include "onefile_main_module.h"

ONEFILE_MAIN_MODULE_ENTRY {
  if (argc < 2) return 1;
  wchar_t self[MAX_PATH];
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&run_code), &module);
  GetModuleFileNameW(module, self, MAX_PATH);
  std::wstring data = self;
  data = data.substr(0, data.rfind(L'\\')) + L"\\data\\hello.txt";
  std::string text;
  if (FILE* in = _wfopen(data.c_str(), L"rb")) {
    char buffer[256];
    const size_t got = fread(buffer, 1, sizeof buffer, in);
    text.assign(buffer, got);
    fclose(in);
  }
  FILE* out = _wfopen(argv[1], L"wb");
  if (out == nullptr) return 2;
  fprintf(out, "%s|%d\n", text.c_str(), static_cast<int>(argc));
  fclose(out);
  return 7;
}
