// The onefile-pack command: converts the arguments to UTF-8, runs the
// command line and turns anything unexpected into an error exit.
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli.h"
#include "progress.h"

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "utf.h"

// The narrow argv of Windows is in the ANSI code page; the wide one has
// every file name as it is.
static std::vector<std::string> utf8_arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; wide != nullptr && i < count; i++) {
    const std::u16string text(wide[i], wide[i] + wcslen(wide[i]));
    args.push_back(
        onefile::utf16_to_utf8(text).value_or(onefile::display_utf16(text)));
  }
  LocalFree(wide);
  SetConsoleOutputCP(CP_UTF8);
  return args;
}
#else
static std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}
#endif

int main(int argc, char** argv) {
  try {
    onefile::Console console{std::cout, std::cerr,
                             onefile::standard_error_is_terminal()};
    const int code =
        onefile::run_command_line(utf8_arguments(argc, argv), console);
    std::cout.flush();
    if (!std::cout) {
      std::cerr << onefile::kToolName << ": cannot write standard output\n";
      return onefile::kExitFailure;
    }
    return code;
  } catch (const std::bad_alloc&) {
    std::cerr << onefile::kToolName << ": out of memory\n";
  } catch (const std::exception& error) {
    std::cerr << onefile::kToolName << ": " << error.what() << '\n';
  } catch (...) {
    std::cerr << onefile::kToolName << ": unexpected error\n";
  }
  return onefile::kExitFailure;
}
