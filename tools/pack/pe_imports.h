// The DLLs a PE32+ image imports: those of its import table, which the
// loader loads with the image, and those of its delay-load table, loaded
// when a function of theirs is first called.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pe_image.h"

namespace onefile {

struct ImportedDll {
  std::string name;
  bool delay_loaded = false;
};

// In table order, the import table's first. Nothing, with the reason in
// `error`, when a table is damaged.
std::optional<std::vector<ImportedDll>> imported_dlls(const PeImage& image,
                                                      std::string* error);

}  // namespace onefile
