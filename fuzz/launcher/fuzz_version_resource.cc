// The reader of the executable's own version resource, which a tool may have
// rewritten, fed any bytes: it finds a value or refuses, and never reads
// outside the resource.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "common/version_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  char16_t value[64];
  for (const char16_t* name : {u"CompanyName", u"ProductName", u"ProductVersion"}) {
    version_resource_string(bytes.data(), bytes.size(), name, value, 64);
  }
  return 0;
}
