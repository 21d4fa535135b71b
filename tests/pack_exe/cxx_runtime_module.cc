// A main module that uses the C++ library and is linked against the
// compiler's runtime DLLs (libstdc++-6.dll, libgcc_s_seh-1.dll), which a
// Windows machine does not have.
#include <string>

#include "onefile_main_module.h"

ONEFILE_MAIN_MODULE_ENTRY {
  std::wstring first = argc > 0 ? argv[0] : L"";
  return static_cast<int32_t>(first.size() % 7);
}
