/*
 * Checks whether the modules a packed folder carries will find their DLLs. A Checker indexes the
 * files by case-folded archive name. It seeds a queue with the main module and every file named
 * .dll, then examines each queued file once. For each, it reads the imports and delay-load imports
 * of a 64-bit image and looks each import up beside the importer, then at the top of the folder. A
 * found import is queued in turn. One that is neither carried nor provided by Windows becomes a
 * problem, or a warning when `allowed` names it.
 */
#include "dll_check.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "file_io.h"
#include "name_rules.h"
#include "pe_imports.h"
#include "system_dlls.h"
#include "utf.h"

namespace onefile {
namespace {

// A name that is not valid UTF-8 converts to nothing and is then widened byte by byte, so it still
// gets a key to compare.
std::u16string folded_name(std::string_view narrow) {
  std::u16string wide = utf8_to_utf16(narrow).value_or(u"");
  if (wide.empty()) wide.assign(narrow.begin(), narrow.end());
  return fold_case(wide);
}

bool ends_with(const std::u16string& text, std::u16string_view end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Keeps the trailing backslash: plugins\a.dll gives plugins\, and a top-level name gives an empty
// folder, so prefixing an import's name yields a full archive name.
std::u16string folder_of(const std::u16string& name) {
  const size_t slash = name.rfind(u'\\');
  return slash == std::u16string::npos ? u"" : name.substr(0, slash + 1);
}

class Checker {
 public:
  Checker(const std::vector<PackFile>& files,
          const std::vector<std::string>& allowed)
      : files_(files) {
    for (size_t i = 0; i < files.size(); i++) {
      // When two names fold alike, emplace keeps the first index.
      by_name_.emplace(fold_case(files[i].name), i);
    }
    for (const std::string& name : allowed) allowed_.insert(folded_name(name));
  }

  DllCheck run() {
    for (size_t i = 0; i < files_.size(); i++) {
      if (i == 0 || ends_with(fold_case(files_[i].name), u".dll")) enqueue(i);
    }
    while (!queue_.empty()) {
      const size_t index = queue_.front();
      queue_.pop_front();
      examine(index);
    }
    return std::move(result_);
  }

 private:
  void enqueue(size_t index) {
    // queued_ keeps any file from being queued twice, so a DLL imported by many modules is
    // examined once and import cycles end.
    if (queued_.insert(index).second) queue_.push_back(index);
  }

  std::string who(size_t index) const {
    return std::string(index == 0 ? "main module " : "") + "\"" +
           display_utf16(files_[index].name) + "\"";
  }

  void examine(size_t index) {
    FileBytes bytes;
    std::string error;
    // A file that cannot be read is reported where it is packed.
    if (!bytes.open(files_[index].source, &error)) return;
    const std::optional<PeImage> image = PeImage::parse(bytes.view(), &error);
    // Files named .dll that are not 64-bit images are data to the loader.
    if (!image || image->machine() != kMachineAmd64) return;
    const std::optional<std::vector<ImportedDll>> imports =
        imported_dlls(*image, &error);
    if (!imports) {
      result_.problems.push_back(who(index) + ": " + error);
      return;
    }
    std::set<std::u16string> seen;
    const std::u16string beside = folder_of(fold_case(files_[index].name));
    for (const ImportedDll& dll : *imports) {
      const std::u16string folded = folded_name(dll.name);
      // `seen` yields one line per DLL even when a module both imports and delay-loads it. Windows
      // DLLs are never looked up in the folder.
      if (!seen.insert(folded).second || is_system_dll(dll.name)) continue;
      // The folder beside the importer is tried first, then the top. For a top-level importer,
      // both keys are the same.
      auto found = by_name_.find(beside + folded);
      if (found == by_name_.end()) found = by_name_.find(folded);
      if (found != by_name_.end()) {
        enqueue(found->second);
        continue;
      }
      const std::string line =
          who(index) + (dll.delay_loaded ? " delay-loads " : " imports ") +
          dll.name +
          ", which the folder does not carry and Windows does not "
          "provide";
      if (allowed_.count(folded) != 0) {
        result_.warnings.push_back(line +
                                   " (accepted with --allow-missing-dll)");
      } else {
        result_.problems.push_back(
            line +
            ": put it in the folder, link it into the module (MinGW's "
            "runtime DLLs: link with -static), "
            "or, if the target machines have it, accept it with "
            "--allow-missing-dll " +
            dll.name);
      }
    }
  }

  const std::vector<PackFile>& files_;
  std::map<std::u16string, size_t> by_name_;
  std::set<std::u16string> allowed_;
  std::deque<size_t> queue_;
  std::set<size_t> queued_;
  DllCheck result_;
};

}  // namespace

DllCheck check_dlls(const std::vector<PackFile>& files,
                    const std::vector<std::string>& allowed) {
  // With no files there is no main module, so the check reports nothing.
  if (files.empty()) return {};
  return Checker(files, allowed).run();
}

}  // namespace onefile
