#include "file_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace onefile {

std::string last_system_error() {
  return errno != 0 ? std::strerror(errno) : "unknown error";
}

bool read_whole_file(const fs::path& path, std::vector<uint8_t>* bytes,
                     std::string* error) {
  std::error_code code;
  if (fs::is_directory(path, code)) {
    *error = "is a folder";
    return false;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot be opened: " + last_system_error();
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0) {
    *error = "cannot be read: " + last_system_error();
    return false;
  }
  bytes->resize(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes->data()), size);
  if (in.gcount() != size) {
    *error = "cannot be read: " + last_system_error();
    return false;
  }
  return true;
}

}  // namespace onefile
