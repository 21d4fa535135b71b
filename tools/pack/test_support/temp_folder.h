// Scratch folders and captured console output for tests.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "host_path.h"

namespace onefile::test_support {

// A new folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  // Writes `content` to `relative` ('/' separated), creating folders.
  fs::path write(const std::string& relative, const std::string& content);
  fs::path write(const std::string& relative,
                 const std::vector<uint8_t>& content);
  fs::path make_folder(const std::string& relative);

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path);

// Every file below `folder` by its '/' separated relative path, with its
// contents; folders alone are listed with a trailing '/'.
std::map<std::string, std::string> snapshot(const fs::path& folder);

struct CapturedConsole {
  std::ostringstream out;
  std::ostringstream err;
  Console console{out, err, false};
};

}  // namespace onefile::test_support
