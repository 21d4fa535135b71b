// The export table of a PE32+ image: does it export a function by name?
#pragma once

#include <string>
#include <string_view>

#include "pe_image.h"

namespace onefile {

// The start of the reason when the export is a forwarder to another DLL's
// function: "forwarded to KERNEL32.GetTickCount".
inline constexpr char kForwardedPrefix[] = "forwarded to ";

// True when `name` is among the exported names and maps to a function of
// the image's own; otherwise false, with the reason in `error` ("it has no
// export table", or kForwardedPrefix and the forwarder's text).
bool exports_function(const PeImage& image, std::string_view name,
                      std::string* error);

}  // namespace onefile
