/*
 * Extracts every file of an archive, standalone or inside an executable, into a folder that is new
 * or empty. run_extract loads and fully verifies the archive first, so a bad name or damaged data
 * stops it before the destination is touched. Only then is the folder prepared and each entry
 * written in archive order. Backslash-separated names become host paths below the folder,
 * intermediate folders are created one at a time without following links, and no existing path is
 * overwritten.
 */
#include <algorithm>
#include <cerrno>
#include <fstream>

#include "archive_verify.h"
#include "commands.h"
#include "file_io.h"
#include "inspect_commands.h"
#include "progress.h"
#include "utf.h"

namespace onefile {
namespace {

// Entries are written in 1 MiB pieces so progress advances within a large file; a 3 MiB entry
// takes three writes.
constexpr size_t kWriteChunk = 1 << 20;

// The destination must be new or an empty folder: then nothing in it can be
// a link that leads elsewhere, and no file of the archive lands on another.
bool prepare_destination(const fs::path& folder, std::string* error) {
  // symlink_status does not follow a link, so only a truly absent path is created; otherwise it
  // must be an empty directory, and any error while checking also refuses.
  std::error_code code;
  const fs::file_status status = fs::symlink_status(folder, code);
  if (status.type() == fs::file_type::not_found) {
    fs::create_directories(folder, code);
    if (code) *error = "cannot create the folder: " + code.message();
    return !code;
  }
  if (!fs::is_directory(fs::status(folder, code)) ||
      !fs::is_empty(folder, code) || code) {
    *error = "exists and is not an empty folder";
    return false;
  }
  return true;
}

// The host path of a checked archive name below `folder`.
fs::path host_path_of(const fs::path& folder, std::u16string_view name) {
  // Splits at backslashes and converts each piece separately; e.g. "sub\data.txt" becomes
  // folder/sub/data.txt.
  fs::path path = folder;
  size_t start = 0;
  for (size_t end; (end = name.find(u'\\', start)) != name.npos;
       start = end + 1) {
    path /= host_name_from_utf16(name.substr(start, end - start));
  }
  return path / host_name_from_utf16(name.substr(start));
}

// Creates the folders between `folder` and the file `path`, refusing any
// that exists as a link or a file rather than following it.
bool make_folders_below(const fs::path& folder, const fs::path& path,
                        std::string* error) {
  fs::path at = folder;
  const fs::path relative = path.parent_path().lexically_relative(folder);
  for (const fs::path& component : relative) {
    // lexically_relative gives "." when the file sits directly in folder, which adds no component.
    if (component == ".") continue;
    at /= component;
    std::error_code code;
    // Each component is examined without following links, so a link standing where a folder should
    // be is refused rather than written through.
    const fs::file_status status = fs::symlink_status(at, code);
    if (status.type() == fs::file_type::not_found) {
      fs::create_directory(at, code);
      if (code) {
        *error =
            "cannot create folder " + display_path(at) + ": " + code.message();
        return false;
      }
    } else if (!fs::is_directory(status)) {
      *error = "cannot be written: " + display_path(at) +
               " is not a folder (links are not followed)";
      return false;
    }
  }
  return true;
}

bool write_entry(const fs::path& folder, const fs::path& path, ByteView data,
                 Progress& progress, std::string* error) {
  if (!make_folders_below(folder, path, error)) return false;
  std::error_code code;
  // Any existing entry, even a dangling link, stops the write, so no entry lands on an existing
  // file or on another entry.
  if (fs::symlink_status(path, code).type() != fs::file_type::not_found) {
    *error = "already exists";
    return false;
  }
  // errno is cleared so an error reported after the open or write does not come from an earlier
  // call.
  errno = 0;
  std::ofstream out(path, std::ios::binary);
  if (!out) {
    *error = "cannot be created: " + last_system_error();
    return false;
  }
  for (size_t done = 0; done < data.size();) {
    const size_t chunk = std::min(kWriteChunk, data.size() - done);
    out.write(reinterpret_cast<const char*>(data.data() + done),
              static_cast<std::streamsize>(chunk));
    done += chunk;
    // Bytes are reported as each piece goes out; the file itself is counted only after close
    // succeeds.
    progress.add(0, chunk);
  }
  // close flushes buffered data, so late write failures are caught by the check below.
  out.close();
  if (!out) {
    *error = "cannot be written: " + last_system_error();
    return false;
  }
  progress.add(1, 0);
  return true;
}

}  // namespace

int run_extract(const fs::path& file, const fs::path& folder,
                Console& console) {
  const std::optional<LoadedArchive> loaded = load_archive(file, console);
  if (!loaded) return kExitFailure;
  const ByteView archive = loaded->source.archive;
  // Every name is judged before the first file is written.
  const ArchiveContents contents = verify_archive(archive);
  // On a fault nothing has been created yet, not even the destination folder.
  if (contents.fault) {
    console.err << describe_fault(file, loaded->source,
                                  contents.fault->describe())
                << "; nothing was extracted\n";
    return kExitFailure;
  }
  std::string error;
  if (!prepare_destination(folder, &error)) {
    console.err << kToolName << ": " << display_path(folder) << " " << error
                << "; nothing was extracted\n";
    return kExitFailure;
  }
  Progress progress(console.err, console.show_progress, "extracting",
                    contents.entries.size(), contents.total_data_bytes);
  // A failure part way through returns at once; files already written stay in the folder.
  for (const ArchiveEntry& entry : contents.entries) {
    const fs::path path = host_path_of(folder, entry.name);
    const ByteView data = *archive.sub(entry.data_offset, entry.size);
    if (!write_entry(folder, path, data, progress, &error)) {
      progress.finish();
      console.err << kToolName << ": " << display_path(path) << " " << error
                  << '\n';
      return kExitFailure;
    }
  }
  progress.finish();
  console.out << "extracted " << contents.entries.size() << " files, "
              << contents.total_data_bytes << " bytes into "
              << display_path(folder) << '\n';
  return kExitSuccess;
}

}  // namespace onefile
