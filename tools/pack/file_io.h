// Whole-file reading and the system's words for a failed file operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_path.h"

namespace onefile {

// Reads the whole file into `bytes`; on failure says why in `error`.
bool read_whole_file(const fs::path& path, std::vector<uint8_t>* bytes,
                     std::string* error);

// The message of the C library's last error (errno), e.g. "Permission denied".
std::string last_system_error();

}  // namespace onefile
