/*
 * Builds a PackPlan from a folder. It scans the folder, checks the output path and finds and
 * checks the main module, then moves that module to the front of the file list. It then totals the
 * file and archive sizes and checks the DLL imports. Problems are collected instead of stopping at
 * the first, so one run reports them all. DLLs are checked only when the main module passes its
 * own checks.
 */
#include "pack_plan.h"

#include <algorithm>

#include "dll_check.h"
#include "file_io.h"
#include "folder_scan.h"
#include "main_module.h"
#include "name_rules.h"
#include "utf.h"

namespace onefile {
namespace {

std::string quoted_name(std::u16string_view name) {
  return "\"" + display_utf16(name) + "\"";
}

// The main module's place in `files`: exact name first; failing that, the
// one name equal without regard to case, as Windows would find it.
std::vector<PackFile>::iterator find_main_module(std::vector<PackFile>& files,
                                                 const std::u16string& name) {
  auto found = std::find_if(files.begin(), files.end(),
                            [&](const PackFile& f) { return f.name == name; });
  // With two files that differ only in case, the exact match wins.
  if (found != files.end()) return found;
  const std::u16string folded = fold_case(name);
  return std::find_if(files.begin(), files.end(), [&](const PackFile& f) {
    return fold_case(f.name) == folded;
  });
}

// True when the main module can serve as one.
bool check_main_module(const PackFile& file,
                       std::vector<std::string>& problems) {
  // Checks stop at the first fault, in this order: the name, opening the file, then the checks on
  // its bytes.
  const std::string shown = "main module " + quoted_name(file.name);
  std::string fault = main_module_name_fault(file.name);
  if (!fault.empty()) {
    problems.push_back(shown + ": name " + fault);
    return false;
  }
  FileBytes bytes;
  if (!bytes.open(file.source, &fault)) {
    problems.push_back(shown + " " + fault);
    return false;
  }
  fault = main_module_fault(bytes.view());
  if (!fault.empty()) problems.push_back(shown + " " + fault);
  return fault.empty();
}

void check_output(const fs::path& output, const fs::path& canonical_root,
                  std::vector<std::string>& problems) {
  std::error_code code;
  // A folder at the output path is the only problem reported for the output.
  if (fs::is_directory(output, code)) {
    problems.push_back("output " + display_path(output) + " is a folder");
    return;
  }
  // weakly_canonical resolves links in the part of the path that exists, so an output reached
  // through a link into the folder is still caught.
  const fs::path resolved = fs::weakly_canonical(fs::absolute(output), code);
  if (code) {
    problems.push_back("output " + display_path(output) + ": " +
                       code.message());
  } else if (!canonical_root.empty() &&
             is_same_or_inside(resolved, canonical_root)) {
    problems.push_back("output " + display_path(output) +
                       " lies inside the folder being packed");
  }
}

}  // namespace

// Turns the command-line name into an archive name, so "./lib//app.dll" becomes u"lib\\app.dll". A
// leading slash, a ".." component or invalid UTF-8 gives nullopt. A lone "." gives an empty name,
// which plan_pack refuses.
std::optional<std::u16string> main_module_archive_name(
    std::string_view main_module) {
  if (main_module.empty() || main_module.front() == '/' ||
      main_module.front() == '\\') {
    return std::nullopt;
  }
  const std::optional<std::u16string> text = utf8_to_utf16(main_module);
  if (!text) return std::nullopt;
  std::u16string name;
  std::u16string component;
  // The index runs one past the end so the last component is flushed like the others.
  for (size_t i = 0; i <= text->size(); i++) {
    const bool at_end = i == text->size();
    if (!at_end && (*text)[i] != u'/' && (*text)[i] != u'\\') {
      component += (*text)[i];
      continue;
    }
    if (component == u"..") return std::nullopt;
    if (!component.empty() && component != u".") {
      if (!name.empty()) name += u'\\';
      name += component;
    }
    component.clear();
  }
  return name;
}

PackPlan plan_pack(const fs::path& folder, std::string_view main_module,
                   const fs::path& output,
                   const std::vector<std::string>& allowed_missing_dlls) {
  FolderScan scan = scan_folder(folder);
  PackPlan plan;
  plan.problems = std::move(scan.problems);
  check_output(output, scan.canonical_root, plan.problems);

  bool main_module_ok = false;
  const std::optional<std::u16string> main_name =
      main_module_archive_name(main_module);
  if (!main_name || main_name->empty()) {
    plan.problems.push_back(
        "main module \"" + display_utf8(main_module) +
        "\" must name a file inside the folder, relative to it");
  } else {
    auto main_file = find_main_module(scan.files, *main_name);
    if (main_file == scan.files.end()) {
      std::error_code code;
      // A file that exists on disk but was not listed, when problems are already recorded, is
      // pointed back to those problems instead of called missing.
      const bool on_disk =
          fs::exists(folder / path_from_utf8(main_module), code);
      plan.problems.push_back(
          "main module " + quoted_name(*main_name) +
          (on_disk && !plan.problems.empty()
               ? " cannot be packed (see above)"
               : " is missing from " + display_path(folder)));
    } else {
      main_module_ok = check_main_module(*main_file, plan.problems);
      // rotate moves the main module to the front and keeps the other files in order.
      std::rotate(scan.files.begin(), main_file, main_file + 1);
    }
  }
  plan.files = std::move(scan.files);
  for (const PackFile& file : plan.files) plan.total_bytes += file.size;
  // The archive size is worked out even when problems exist, so an oversized archive is reported
  // in the same run.
  plan.archive_bytes = archive_size(plan.files);
  if (plan.archive_bytes > kLargestArchive) {
    plan.problems.push_back(
        "the archive would take " + std::to_string(plan.archive_bytes) +
        " bytes, more than the " + std::to_string(kLargestArchive) +
        " that a launcher can carry (its resource's size is a 32-bit "
        "number)");
  }
  if (main_module_ok) {
    // Warnings come only from this check, so a plan whose main module failed carries none.
    DllCheck dlls = check_dlls(plan.files, allowed_missing_dlls);
    plan.problems.insert(plan.problems.end(), dlls.problems.begin(),
                         dlls.problems.end());
    plan.warnings = std::move(dlls.warnings);
  }
  return plan;
}

}  // namespace onefile
