// Where this program's own file is, for the launchers installed beside it.
#pragma once

#include "host_path.h"

namespace onefile {

inline constexpr char kPerRunLauncherName[] = "onefile-launcher.exe";
inline constexpr char kCachedLauncherName[] = "onefile-launcher-cached.exe";

// The running program's file; empty when the system cannot tell.
fs::path running_program_path();

// The ready launcher installed beside this program: onefile-launcher.exe,
// or onefile-launcher-cached.exe. Empty when the program's place is unknown.
fs::path default_launcher_path(bool cached);

}  // namespace onefile
