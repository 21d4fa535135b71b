// Writing an output file safely: under a temporary name beside it, renamed
// into place only when complete, and removed when the writing fails or the
// process is interrupted (SIGINT, SIGTERM) on the way.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "host_path.h"

namespace onefile {

// Writes the file's content to `out`; false, with the reason in `error`, on
// failure. `out` can seek.
using WriteFunction =
    std::function<bool(std::ostream& out, std::string* error)>;

// Writes `output` with `write`. On failure returns false, says why in
// `error` and leaves `output` as it was.
bool write_output_file(const fs::path& output, const WriteFunction& write,
                       std::string* error);

// The temporary name the output is written under: "<output>.partial-<tag>".
fs::path partial_output_path(const fs::path& output, std::string_view tag);

// While one of these lives, SIGINT and SIGTERM remove `path` before the
// process ends as the signal's default action would end it. One at a time.
class RemoveOnInterrupt {
 public:
  explicit RemoveOnInterrupt(const fs::path& path);
  ~RemoveOnInterrupt();
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;
};

}  // namespace onefile
