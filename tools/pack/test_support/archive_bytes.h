// Archive bytes for tests, assembled from the format's own encoders, which
// archive_format_test pins to exact bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "byte_view.h"

namespace onefile::test_support {

using Entries = std::vector<std::pair<std::u16string, std::string>>;

std::string archive_of(const Entries& entries);

inline ByteView view_of(const std::string& bytes) {
  return ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace onefile::test_support
