/*
 * Finds the file of the running program, on Windows by asking for the module's name and elsewhere
 * by reading the /proc/self/exe link. It then builds the path of a launcher in that same folder.
 */
#include "tool_location.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace onefile {

fs::path running_program_path() {
#ifdef _WIN32
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(),
                                            static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A length equal to the buffer's size means the name was cut short. The buffer doubles from
    // MAX_PATH and retries, giving up with an empty path once it has reached 32768 units or more.
    if (length < buffer.size()) {
      buffer.resize(length);
      return fs::path(buffer);
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code code;
  const fs::path own = fs::read_symlink("/proc/self/exe", code);
  return code ? fs::path() : own;
#endif
}

fs::path default_launcher_path(bool cached) {
  const fs::path program = running_program_path();
  if (program.empty()) return {};
  return program.parent_path() /
         (cached ? kCachedLauncherName : kPerRunLauncherName);
}

}  // namespace onefile
