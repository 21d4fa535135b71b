// Whether the application's DLLs will load: the imports of the main module
// and of every DLL the folder carries, resolved against the folder and the
// DLLs Windows provides.
#pragma once

#include <string>
#include <vector>

#include "archive_writer.h"

namespace onefile {

struct DllCheck {
  // One line per missing DLL, naming it and the module that imports it.
  std::vector<std::string> problems;
  // The same for the missing DLLs that `allowed` names.
  std::vector<std::string> warnings;
};

// `files` in archive order, the main module first. Examined: the main
// module, every carried file named *.dll that is a 64-bit image, and every
// carried file that one of them imports. An import is found when Windows
// provides it (system_dlls.h), or when the folder carries a file of that
// name (without regard to letter case) beside the importer or at the top
// (the unpacked folder, where the loader looks for DLLs). Imports and
// delay-load imports count alike. `allowed` names DLLs that may be missing
// (the target machines have them elsewhere): those give warnings.
DllCheck check_dlls(const std::vector<PackFile>& files,
                    const std::vector<std::string>& allowed);

}  // namespace onefile
