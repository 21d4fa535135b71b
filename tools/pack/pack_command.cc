/*
 * Runs the pack command. It plans the archive and prints the plan's warnings and problems. It
 * writes the archive only when the plan has no problems, showing progress while it writes and a
 * one-line summary at the end.
 */
#include "archive_writer.h"
#include "commands.h"
#include "pack_plan.h"
#include "progress.h"

namespace onefile {

// Warnings are always printed. Any problem makes it print each one, then a count, then return
// false. With two problems the last line reads "2 problems; nothing was written".
bool report_plan(const PackPlan& plan, Console& console) {
  for (const std::string& warning : plan.warnings) {
    console.err << kToolName << ": warning: " << warning << '\n';
  }
  if (plan.problems.empty()) return true;
  for (const std::string& problem : plan.problems) {
    console.err << kToolName << ": " << problem << '\n';
  }
  console.err << kToolName << ": " << plan.problems.size()
              << (plan.problems.size() == 1 ? " problem" : " problems")
              << "; nothing was written\n";
  return false;
}

int run_pack(const fs::path& folder, const std::string& main_module,
             const fs::path& output, Console& console,
             const std::vector<std::string>& allowed_missing_dlls) {
  const PackPlan plan =
      plan_pack(folder, main_module, output, allowed_missing_dlls);
  if (!report_plan(plan, console)) return kExitFailure;
  Progress progress(console.err, console.show_progress, "packing",
                    plan.files.size(), plan.total_bytes);
  std::string error;
  const bool written = write_archive_file(plan.files, output, progress, &error);
  // Progress is finished whether or not the write succeeded, and before the result is printed.
  progress.finish();
  if (!written) {
    console.err << kToolName << ": " << error << "; nothing was written\n";
    return kExitFailure;
  }
  console.out << "packed " << plan.files.size() << " files, "
              << plan.total_bytes << " bytes into " << display_path(output)
              << '\n';
  return kExitSuccess;
}

}  // namespace onefile
