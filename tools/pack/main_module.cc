/*
 * Checks a main module in order, parsing as PE, AMD64 machine, DLL flag, then a defined run_code
 * export, and returns the message of the first failing check, or an empty string when all pass.
 */
#include "main_module.h"

#include <cstdio>

#include "pe_exports.h"
#include "pe_image.h"

namespace onefile {

std::string main_module_fault(ByteView file) {
  std::string error;
  const std::optional<PeImage> image = PeImage::parse(file, &error);
  if (!image) return "is not a 64-bit Windows DLL: " + error;
  if (image->machine() != kMachineAmd64) {
    char machine[16];
    std::snprintf(machine, sizeof machine, "0x%04X", image->machine());
    return std::string("is not a 64-bit Windows DLL: machine ") + machine +
           " is not AMD64 (0x8664)";
  }
  if (!image->is_dll()) {
    return "is not a 64-bit Windows DLL: it is an executable, not a DLL";
  }
  if (!exports_function(*image, kEntryPointName, &error)) {
    // rfind at position 0 is a starts-with test: an error beginning with kForwardedPrefix means
    // run_code is only forwarded.
    if (error.rfind(kForwardedPrefix, 0) == 0) {
      return std::string("exports ") + kEntryPointName +
             " only as a forwarder (" + error +
             "); the launcher calls it in the main module, which must "
             "define it";
    }
    return std::string("does not export ") + kEntryPointName + " (" + error +
           ")";
  }
  return "";
}

}  // namespace onefile
