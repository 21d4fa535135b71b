// The marker every ready launcher carries: RT_RCDATA named ONEFILE_LAUNCHER,
// holding "onefile-launcher 1 per-run" or "onefile-launcher 1 cached" (ASCII,
// no terminator). It tells a launcher of this project from any other program
// and says the launcher's mode.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "resource_tree.h"

namespace onefile {

enum class LauncherMode { kPerRun, kCached };

inline constexpr char16_t kLauncherMarkerName[] = u"ONEFILE_LAUNCHER";

// "per-run" or "cached".
const char* mode_name(LauncherMode mode);
std::string marker_text(LauncherMode mode);

// The mode the resources' marker gives. Nothing, with the reason in
// `error`, without a marker or with a text this tool does not know.
std::optional<LauncherMode> launcher_mode(
    const std::vector<Resource>& resources, std::string* error);

}  // namespace onefile
