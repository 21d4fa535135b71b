/*
 * Loads a file's bytes for the packer. read_whole_file copies the file into a vector and reports
 * any failure with the C library's message. FileBytes maps a regular, non-empty file read-only on
 * POSIX hosts and otherwise falls back to read_whole_file. Its view() therefore points either into
 * the mapping, which the destructor unmaps, or into its own vector.
 */
#include "file_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace onefile {

std::string last_system_error() {
  // Zero means no call recorded a failure, so callers clear errno just before the operation whose
  // failure they report.
  return errno != 0 ? std::strerror(errno) : "unknown error";
}

bool read_whole_file(const fs::path& path, std::vector<uint8_t>* bytes,
                     std::string* error) {
  std::error_code code;
  if (fs::is_directory(path, code)) {
    *error = "is a folder";
    return false;
  }
  // Cleared so that a failed open reports its own error, not one left over from an earlier call.
  errno = 0;
  // Opening at the end makes tellg the file's size; an empty file gives 0, reads nothing and
  // succeeds.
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

FileBytes::~FileBytes() {
#ifndef _WIN32
  if (mapping_ != nullptr) munmap(mapping_, mapped_size_);
#endif
}

bool FileBytes::open(const fs::path& path, std::string* error) {
#ifndef _WIN32
  errno = 0;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status;
  // Empty files and anything other than a regular file skip the mapping and take the read path
  // below, since a zero-length mapping cannot be made.
  if (descriptor >= 0 && fstat(descriptor, &status) == 0 &&
      S_ISREG(status.st_mode) && status.st_size > 0) {
    void* mapped = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ,
                        MAP_PRIVATE, descriptor, 0);
    if (mapped != MAP_FAILED) {
      mapping_ = mapped;
      mapped_size_ = static_cast<size_t>(status.st_size);
      view_ = ByteView(static_cast<const uint8_t*>(mapped), mapped_size_);
      // The mapping stays valid after its descriptor is closed, so only the mapping is kept.
      close(descriptor);
      return true;
    }
  }
  if (descriptor >= 0) close(descriptor);
#endif
  if (!read_whole_file(path, &read_, error)) return false;
  view_ = ByteView(read_.data(), read_.size());
  return true;
}

}  // namespace onefile
