// The resource directory of a PE32+ image: finds a resource's bytes in the
// file by type and numeric id, as the system's resource lookup would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pe_image.h"

namespace onefile {

struct FoundResource {
  ByteView bytes;
  uint64_t file_offset = 0;
};

// The resource with numeric `type` and `id`, in its first language. Nothing,
// with the reason in `error`, when it is missing or lies outside the file.
std::optional<FoundResource> find_resource(const PeImage& image, uint32_t type,
                                           uint32_t id, std::string* error);

}  // namespace onefile
