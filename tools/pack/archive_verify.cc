#include "archive_verify.h"

#include "name_rules.h"
#include "utf.h"

namespace onefile {

std::optional<ArchiveFault> check_archive_names(
    const std::vector<ArchiveEntry>& entries) {
  NameSet names;
  for (size_t i = 0; i < entries.size(); i++) {
    const ArchiveEntry& entry = entries[i];
    std::string fault =
        i == 0 ? main_module_name_fault(entry.name) : name_fault(entry.name);
    if (fault.empty()) fault = names.add(entry.name);
    if (!fault.empty()) {
      return ArchiveFault{
          entry.name_offset,
          "name \"" + display_utf16(entry.name) + "\" " + fault};
    }
  }
  return std::nullopt;
}

ArchiveContents verify_archive(ByteView archive) {
  ArchiveContents contents = read_archive(archive);
  // The entries read all lie before a layout fault, so a fault in their names
  // comes first.
  std::optional<ArchiveFault> name_fault =
      check_archive_names(contents.entries);
  if (name_fault) contents.fault = std::move(name_fault);
  return contents;
}

}  // namespace onefile
