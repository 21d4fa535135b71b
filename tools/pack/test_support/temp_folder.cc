/*
 * Manages a temporary directory for one test. The constructor creates a uniquely named folder
 * under the system temp path, and the destructor deletes it with everything in it. write and
 * make_folder create paths relative to that folder, including any missing parents. read_file and
 * snapshot read results back for comparison.
 */
#include "test_support/temp_folder.h"

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

namespace onefile::test_support {

TempFolder::TempFolder() {
  // Shared by all instances, so names made in one process differ even when the random value
  // repeats.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 100; attempt++) {
    const fs::path candidate =
        fs::temp_directory_path() /
        ("onefile-pack-test-" + std::to_string(random()) + "-" +
         std::to_string(counter++));
    // create_directory returns false when the name already exists, so a collision tries a new
    // name; after 100 failures the constructor throws.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code code;
  // Tests may leave unreadable folders behind; open them up first.
  for (auto it = fs::recursive_directory_iterator(path_, code);
       !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
    // Adds owner rights to each real directory so remove_all can enter it; symlinks are skipped so
    // their targets stay untouched, and errors go to `code` so the destructor does not throw.
    if (it->is_directory(code) && !it->is_symlink(code)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      code);
    }
  }
  fs::remove_all(path_, code);
}

fs::path TempFolder::write(const std::string& relative,
                           const std::string& content) {
  const fs::path path = path_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  // Checked after writing, so a failure to open or to write both throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

fs::path TempFolder::write(const std::string& relative,
                           const std::vector<uint8_t>& content) {
  return write(relative, std::string(content.begin(), content.end()));
}

fs::path TempFolder::make_folder(const std::string& relative) {
  const fs::path path = path_ / relative;
  fs::create_directories(path);
  return path;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative =
        entry.path().lexically_relative(folder).generic_string();
    if (entry.is_directory()) {
      // Folders are recorded with a trailing slash and empty content, so empty folders appear in
      // the snapshot too.
      files[relative + "/"] = "";
    } else {
      files[relative] = read_file(entry.path());
    }
  }
  return files;
}

}  // namespace onefile::test_support
