// The demo application's main module: shows who it is, what it was given and
// what it carries, and ends with the exit code asked for on its command line
// ("--exit <code>").
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "common/utf8.h"
#include "demo/platform/main_module.h"
#include "onefile_main_module.h"

// Null stands for an unset variable. Otherwise three bytes per unit plus a terminator always
// suffice, since a surrogate pair's four bytes come from two units, and the string is cut to the
// length written.
static std::string utf8(const wchar_t* text) {
  if (text == nullptr) return "(not set)";
  std::string out(wcslen(text) * 3 + 1, '\0');
  out.resize(utf16_to_utf8(reinterpret_cast<const char16_t*>(text), out.data(),
                           out.size()));
  return out;
}

// Walks the tree below folder depth first, printing each file's path relative to it and adding to
// both totals. At the top, relative is empty, so the pattern is folder\* rather than folder\\*.
static void list_files(const std::wstring& folder, const std::wstring& relative,
                       int* files, long long* bytes) {
  struct _wfinddata64_t found;
  std::wstring pattern =
      folder + L"\\" + relative + (relative.empty() ? L"*" : L"\\*");
  intptr_t search = _wfindfirst64(pattern.c_str(), &found);
  if (search == -1) return;
  do {
    std::wstring name = found.name;
    // In a do-while, continue jumps to the condition, so the search still advances past these
    // entries.
    if (name == L"." || name == L"..") continue;
    std::wstring path = relative.empty() ? name : relative + L"\\" + name;
    if (found.attrib & _A_SUBDIR) {
      list_files(folder, path, files, bytes);
    } else {
      printf("    %-40s %10lld bytes\n", utf8(path.c_str()).c_str(),
             (long long)found.size);
      ++*files;
      *bytes += found.size;
    }
  } while (_wfindnext64(search, &found) == 0);
  _findclose(search);
}

ONEFILE_MAIN_MODULE_ENTRY {
  main_module_use_parent_console();
  printf(
      "Hello from the demo application, a DLL unpacked and started by its "
      "launcher.\n\n");

  printf("Arguments (%d):\n", (int)argc);
  for (int i = 0; i < argc; i++)
    printf("    argv[%d] = %s\n", i, utf8(argv[i]).c_str());

  printf("\nWhat the launcher told it:\n");
  for (const char* name : {ONEFILE_ENV_PARENT, ONEFILE_ENV_START,
                           ONEFILE_ENV_DIRECTORY, ONEFILE_ENV_ORIGINAL_ARGV0}) {
    // Each byte is widened on its own to a wide character, which gives the right name only for
    // ASCII names.
    std::wstring wide_name(name, name + strlen(name));
    printf("    %-26s %s\n", name, utf8(_wgetenv(wide_name.c_str())).c_str());
  }

  char16_t folder[4096];
  if (main_module_folder(folder, 4096)) {
    // Reading the char16_t buffer as wchar_t relies on wchar_t being 16 bits, as it is on Windows.
    std::wstring where = reinterpret_cast<wchar_t*>(folder);
    printf("\nThe files it carries, unpacked into %s:\n",
           utf8(where.c_str()).c_str());
    int files = 0;
    long long bytes = 0;
    list_files(where, L"", &files, &bytes);
    printf("    %d files, %lld bytes\n", files, bytes);
    std::wstring greeting = where + L"\\data\\greeting.txt";
    // Only the first line, up to 255 bytes, is shown; a missing file shows nothing.
    if (FILE* file = _wfopen(greeting.c_str(), L"rb")) {
      char line[256] = "";
      if (fgets(line, sizeof line, file))
        printf("\ndata\\greeting.txt says: %s", line);
      fclose(file);
    }
  }

  int exit_code = 0;
  for (int i = 1; i + 1 < argc; i++) {
    // The last "--exit" wins, and base 0 lets wcstoul also read hexadecimal such as 0x10 or octal
    // with a leading zero.
    if (wcscmp(argv[i], L"--exit") == 0)
      exit_code = (int)wcstoul(argv[i + 1], nullptr, 0);
  }
  printf(
      "\nReturning exit code %d; the launcher removes the unpacked files "
      "now.\n",
      exit_code);
  fflush(stdout);
  return exit_code;
}
