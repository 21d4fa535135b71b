/*
 * Walks a folder tree depth-first for the packer, filling one FolderScan with the files to pack in
 * archive order and one line per refusal. Scanner::scan resolves the root, then scan_folder_below
 * takes each folder: list reads and sorts its entries and passes each valid name to classify,
 * which follows links and sorts the entry into files or folders. add_file then checks the full
 * archive name and records the size, and each subfolder recurses in turn. Three pieces of state
 * span the whole walk: names_ for name clashes, open_folders_ for the chain of folders being
 * listed, and visited_ for folders already packed.
 */
#include "folder_scan.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>

#include "file_io.h"
#include "name_rules.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace onefile {
namespace {

struct Found {
  std::u16string name;
  fs::path host_path;
  fs::path relative;
  fs::path canonical;  // for folders: where a link leads
};

// Compares UTF-16 code units, so capitals sort before lower case and a surrogate pair (0xD800 and
// up) sorts before U+FFxx.
bool by_name(const Found& a, const Found& b) { return a.name < b.name; }

// What makes a folder the same folder whatever the path to it: device and
// inode where the host has them, else the path with links resolved.
std::string folder_identity(const fs::path& canonical) {
#ifndef _WIN32
  struct stat status;
  // Folders on one device with the same inode get one key; device 2049 and inode 12 give
  // "2049:12".
  if (stat(canonical.c_str(), &status) == 0) {
    return std::to_string(static_cast<unsigned long long>(status.st_dev)) +
           ":" + std::to_string(static_cast<unsigned long long>(status.st_ino));
  }
#endif
  return display_path(canonical);
}

std::string shown_relative(const fs::path& relative) {
  // The root's relative path is empty; messages show it as ".".
  return relative.empty() ? "." : display_path(relative);
}

class Scanner {
 public:
  explicit Scanner(FolderScan& scan) : scan_(scan) {}

  void scan(const fs::path& folder) {
    std::error_code code;
    // Resolving links first lets a root given through a symbolic link be packed, and gives
    // classify a link-free root to test link targets against.
    scan_.canonical_root = fs::canonical(folder, code);
    if (code || !fs::is_directory(scan_.canonical_root, code)) {
      // A root that cannot be resolved or is not a folder leaves files empty, with this one
      // problem.
      problem(folder, code ? code.message() : "not a folder");
      return;
    }
    scan_folder_below(scan_.canonical_root, fs::path(), u"");
  }

 private:
  void problem(const fs::path& relative, const std::string& reason) {
    scan_.problems.push_back(display_path(relative) + ": " + reason);
  }

  // Lists one folder; `prefix` is its archive name with a final backslash.
  void scan_folder_below(const fs::path& canonical, const fs::path& relative,
                         const std::u16string& prefix) {
    // Each folder once: links that lead to one folder by several paths
    // would otherwise pack it again for each, without end when they fan out.
    const auto [first, is_new] =
        visited_.emplace(folder_identity(canonical), relative);
    // emplace keeps the first path, so the message names where the folder was packed. Among
    // siblings "dir-link" sorts before "real", so it is the real folder that is refused as the
    // second path.
    if (!is_new) {
      problem(relative,
              "is a second path, through symbolic links, to the "
              "folder already packed as " +
                  shown_relative(first->second) +
                  "; each folder is packed once, by one path");
      return;
    }
    // Kept until the subtree is done so classify can spot a link back to any enclosing folder.
    open_folders_.push_back(canonical);
    std::vector<Found> files;
    std::vector<Found> folders;
    list(canonical, relative, files, folders);
    std::sort(files.begin(), files.end(), by_name);
    std::sort(folders.begin(), folders.end(), by_name);
    // Files come before subfolders, so a folder's own files are listed ahead of everything below
    // it.
    for (const Found& file : files) add_file(file, prefix);
    for (const Found& folder : folders) {
      const std::u16string name = prefix + folder.name;
      // Beyond this every file name inside would be too long; saying so
      // once also bounds how deep the walk goes.
      if (name.size() + 2 > kMaxNameUnits) {
        problem(folder.relative,
                "folder name is " + std::to_string(name.size()) +
                    " UTF-16 units long, leaving no room for its files' "
                    "names within the launcher's " +
                    std::to_string(kMaxNameUnits));
        continue;
      }
      scan_folder_below(folder.canonical, folder.relative, name + u'\\');
    }
    open_folders_.pop_back();
  }

  void list(const fs::path& canonical, const fs::path& relative,
            std::vector<Found>& files, std::vector<Found>& folders) {
    std::error_code code;
    std::vector<fs::path> names;
    fs::directory_iterator it(canonical, code), end;
    // An error stops the listing, but the names gathered before it are still classified.
    for (; !code && it != end; it.increment(code)) {
      names.push_back(it->path().filename());
    }
    if (code) {
      // The root has an empty relative path, so its full path names it instead.
      problem(relative.empty() ? canonical : relative,
              "cannot list folder: " + code.message());
    }
    // Problems come out in a fixed order even for names that are not text.
    std::sort(names.begin(), names.end());
    for (const fs::path& name : names) {
      Found found;
      found.relative = relative / name;
      found.host_path = canonical / name;
      // Only this one component is checked here; add_file later checks the whole archive name.
      const std::optional<std::u16string> unicode = host_name_to_utf16(name);
      if (!unicode) {
        problem(found.relative, "name is not valid Unicode text");
        continue;
      }
      found.name = *unicode;
      const std::string fault = component_fault(found.name);
      if (!fault.empty()) {
        problem(found.relative, "name " + fault);
        continue;
      }
      classify(found, files, folders);
    }
  }

  void classify(Found& found, std::vector<Found>& files,
                std::vector<Found>& folders) {
    std::error_code code;
    const fs::file_status link_status =
        fs::symlink_status(found.host_path, code);
    fs::file_status status = link_status;
    found.canonical = found.host_path;
    if (fs::is_symlink(link_status)) {
      // Resolves the whole chain of links; a broken link fails here.
      found.canonical = fs::canonical(found.host_path, code);
      if (code) {
        problem(found.relative,
                "symbolic link cannot be followed: " + code.message());
        return;
      }
      // Only targets within the resolved root are packed; anything else is refused with the place
      // it leads to.
      if (!is_same_or_inside(found.canonical, scan_.canonical_root)) {
        problem(found.relative, "symbolic link leads out of the folder, to " +
                                    display_path(found.canonical));
        return;
      }
      status = fs::status(found.canonical, code);
    }
    // An error from either status call is reported with the system's message, and the entry is
    // dropped.
    if (code) {
      problem(found.relative, code.message());
    } else if (fs::is_regular_file(status)) {
      files.push_back(std::move(found));
    } else if (fs::is_directory(status)) {
      // Tested before visited_ sees the folder, so a link to an enclosing folder gets this message
      // rather than the second-path one.
      if (std::find(open_folders_.begin(), open_folders_.end(),
                    found.canonical) != open_folders_.end()) {
        problem(found.relative,
                "symbolic link loops back to a folder that contains it");
        return;
      }
      folders.push_back(std::move(found));
    } else {
      // Devices, pipes, sockets and the like end up here.
      problem(found.relative, "is neither a regular file nor a folder");
    }
  }

  void add_file(const Found& file, const std::u16string& prefix) {
    const std::u16string name = prefix + file.name;
    // name_fault judges the full backslash-joined name; names_ then records it for the whole walk
    // and reports a clash with any name already added.
    std::string fault = name_fault(name);
    if (fault.empty()) fault = names_.add(name);
    if (!fault.empty()) {
      problem(file.relative, "name " + fault);
      return;
    }
    // Cleared so the message reflects this open. The size comes from tellg at the end of the file;
    // the contents are not read here.
    errno = 0;
    std::ifstream in(file.host_path, std::ios::binary | std::ios::ate);
    const std::streamoff size =
        in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) {
      problem(file.relative, "cannot be read: " + last_system_error());
      return;
    }
    scan_.files.push_back({name, file.host_path, static_cast<uint64_t>(size)});
  }

  FolderScan& scan_;
  // Every archive name accepted so far, across all folders.
  NameSet names_;
  // Canonical paths of the folders from the root down to the one being listed.
  std::vector<fs::path> open_folders_;
  // Maps each folder's identity to the relative path it was first reached by.
  std::map<std::string, fs::path> visited_;
};

}  // namespace

FolderScan scan_folder(const fs::path& folder) {
  FolderScan scan;
  // The Scanner writes into scan, which is returned once the walk ends.
  Scanner(scan).scan(folder);
  return scan;
}

}  // namespace onefile
