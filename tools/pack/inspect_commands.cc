/*
 * Carries out the list and verify commands on a packed archive, whether it stands alone or is
 * embedded in an executable. Both commands start from load_archive, which reads the whole file and
 * locates the archive in it, or prints the reason and returns nothing. run_list prints every entry
 * it could read and then any fault. run_verify runs the full check and tests the first entry as
 * the main module. For an executable, it also names the kind of launcher that carries the archive.
 */
#include "inspect_commands.h"

#include <cstdio>

#include "archive_reader.h"
#include "archive_verify.h"
#include "file_io.h"
#include "launcher_marker.h"
#include "main_module.h"
#include "utf.h"

namespace onefile {

std::optional<LoadedArchive> load_archive(const fs::path& file,
                                          Console& console) {
  LoadedArchive loaded;
  std::string error;
  // The whole file is kept in loaded.file_bytes, and the located source lies within those bytes,
  // so the result carries its own storage.
  if (!read_whole_file(file, &loaded.file_bytes, &error)) {
    console.err << kToolName << ": " << display_path(file) << " " << error
                << '\n';
    return std::nullopt;
  }
  const ByteView bytes(loaded.file_bytes.data(), loaded.file_bytes.size());
  const std::optional<ArchiveSource> source = locate_archive(bytes, &error);
  if (!source) {
    console.err << kToolName << ": " << display_path(file) << " " << error
                << '\n';
    return std::nullopt;
  }
  loaded.source = *source;
  return loaded;
}

std::string describe_fault(const fs::path& file, const ArchiveSource& source,
                           const std::string& fault) {
  // With the archive inside an executable, the message also says where, as in "app.exe: archive in
  // RT_RCDATA 27 at file offset 4096: " before the fault.
  std::string line = std::string(kToolName) + ": " + display_path(file) + ": ";
  if (source.in_executable) {
    line += "archive in RT_RCDATA 27 at file offset " +
            std::to_string(source.file_offset) + ": ";
  }
  return line + fault;
}

int run_list(const fs::path& file, Console& console) {
  const std::optional<LoadedArchive> loaded = load_archive(file, console);
  if (!loaded) return kExitFailure;
  const ArchiveContents contents = read_archive(loaded->source.archive);
  for (const ArchiveEntry& entry : contents.entries) {
    char size[32];
    // Sizes are right-aligned in 12 columns, so 1000 prints as eight spaces followed by "1000".
    std::snprintf(size, sizeof size, "%12llu",
                  static_cast<unsigned long long>(entry.size));
    console.out << size << "  " << display_utf16(entry.name) << '\n';
  }
  // Entries read before a fault are already printed; the fault then makes the command fail.
  if (contents.fault) {
    console.err << describe_fault(file, loaded->source,
                                  contents.fault->describe())
                << '\n';
    return kExitFailure;
  }
  console.out << contents.entries.size() << " files, "
              << contents.total_data_bytes << " bytes\n";
  return kExitSuccess;
}

int run_verify(const fs::path& file, Console& console) {
  const std::optional<LoadedArchive> loaded = load_archive(file, console);
  if (!loaded) return kExitFailure;
  const ArchiveContents contents = verify_archive(loaded->source.archive);
  if (contents.fault) {
    console.err << describe_fault(file, loaded->source,
                                  contents.fault->describe())
                << '\n';
    return kExitFailure;
  }
  // The layout is sound, so the first entry's data lie inside the archive.
  if (!contents.entries.empty()) {
    const ArchiveEntry& main = contents.entries.front();
    // The first entry is checked as the main module. Its fault is placed at that entry's name
    // offset so the message points at it.
    const std::string fault = main_module_fault(
        *loaded->source.archive.sub(main.data_offset, main.size));
    if (!fault.empty()) {
      console.err << describe_fault(file, loaded->source,
                                    ArchiveFault{main.name_offset,
                                                 "main module \"" +
                                                     display_utf16(main.name) +
                                                     "\" " + fault}
                                        .describe())
                  << '\n';
      return kExitFailure;
    }
  }
  console.out << "OK: " << contents.entries.size() << " files, "
              << contents.total_data_bytes << " bytes";
  if (loaded->source.in_executable) {
    console.out << " (archive of " << loaded->source.archive.size()
                << " bytes in RT_RCDATA 27 at file offset "
                << loaded->source.file_offset;
    // The launcher mode is an extra: a failure at any step only leaves it out, and the verdict
    // stays OK.
    const ByteView bytes(loaded->file_bytes.data(), loaded->file_bytes.size());
    std::string ignored;
    const std::optional<PeImage> image = PeImage::parse(bytes, &ignored);
    const std::optional<std::vector<Resource>> resources =
        image ? read_resources(*image, &ignored) : std::nullopt;
    const std::optional<LauncherMode> mode =
        resources ? launcher_mode(*resources, &ignored) : std::nullopt;
    if (mode) console.out << "; a " << mode_name(*mode) << " launcher";
    console.out << ")";
  }
  console.out << '\n';
  return kExitSuccess;
}

}  // namespace onefile
