// Whole-file reading and the system's words for a failed file operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_view.h"
#include "host_path.h"

namespace onefile {

// Reads the whole file into `bytes`; on failure says why in `error`.
bool read_whole_file(const fs::path& path, std::vector<uint8_t>* bytes,
                     std::string* error);

// A file's bytes, mapped into memory where the host allows, else read.
class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // False, with the reason in `error`, when the file cannot be read.
  bool open(const fs::path& path, std::string* error);
  ByteView view() const { return view_; }

 private:
  ByteView view_;
  void* mapping_ = nullptr;
  size_t mapped_size_ = 0;
  std::vector<uint8_t> read_;
};

// The message of the C library's last error (errno), e.g. "Permission denied".
std::string last_system_error();

}  // namespace onefile
