// The export table of a PE32+ image: does it export a function by name?
#pragma once

#include <string>
#include <string_view>

#include "pe_image.h"

namespace onefile {

// True when `name` is among the exported names and maps to a function;
// otherwise false, with the reason in `error` ("it has no export table").
bool exports_function(const PeImage& image, std::string_view name,
                      std::string* error);

}  // namespace onefile
