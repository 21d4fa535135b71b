// What the launcher needs of the main module: a 64-bit Windows DLL that
// exports run_code, which it loads and calls.
#pragma once

#include <string>

#include "byte_view.h"

namespace onefile {

inline constexpr char kEntryPointName[] = "run_code";

// Why `file` cannot serve as the main module, or an empty string.
std::string main_module_fault(ByteView file);

}  // namespace onefile
