/*
 * Windows bodies of the declared calls: the module holding this code is found through an address
 * inside it, and the C streams are reopened on the parent's console.
 */
#include <stdio.h>
#include <windows.h>

#include "demo/platform/main_module.h"

bool main_module_folder(char16_t* buffer, size_t capacity) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&main_module_folder),
                          &self)) {
    return false;
  }
  wchar_t* path = reinterpret_cast<wchar_t*>(buffer);
  DWORD length = GetModuleFileNameW(self, path, static_cast<DWORD>(capacity));
  // A length equal to the capacity means the name was cut short, so it is refused.
  if (length == 0 || length >= capacity) return false;
  wchar_t* last_backslash = wcsrchr(path, L'\\');
  if (last_backslash != nullptr) *last_backslash = 0;
  return true;
}

void main_module_use_parent_console() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  // A valid standard output handle means output already leads somewhere, and nothing is changed.
  if (output != nullptr && output != INVALID_HANDLE_VALUE) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  freopen("CONOUT$", "w", stdout);
  freopen("CONOUT$", "w", stderr);
}
