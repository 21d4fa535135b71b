/*
 * Lists the DLLs named by a PE image's import directory and then its delay-load directory. One
 * lambda walks either table descriptor by descriptor through the image's RVA reads. It stops at a
 * descriptor whose name field is zero and appends each name, flagged by its table, to a list the
 * two walks share. The import table is read first. A failure in either walk ends the call with the
 * reason in `error`.
 */
#include "pe_imports.h"

namespace onefile {
namespace {

// Each descriptor size is the stride of the walk; where the name field sits inside a descriptor is
// passed at the calls below.
constexpr uint64_t kImportDescriptorSize = 20;
constexpr uint64_t kDelayDescriptorSize = 32;
// The most bytes that string_at_rva is allowed to scan for one name.
constexpr size_t kLongestDllName = 4096;
// More than any real image has; bounds the walk of a damaged table.
constexpr size_t kMostDlls = 65536;

}  // namespace

std::optional<std::vector<ImportedDll>> imported_dlls(const PeImage& image,
                                                      std::string* error) {
  std::vector<ImportedDll> dlls;
  const auto read_table = [&](int directory_index, uint64_t descriptor_size,
                              uint64_t name_field, bool delayed) {
    const PeDataDirectory directory = image.directory(directory_index);
    // A table the image does not have adds no DLLs and is not an error.
    if (directory.rva == 0) return true;
    const char* what = delayed ? "delay-load table" : "import table";
    for (size_t i = 0;; i++) {
      const std::optional<ByteView> descriptor = image.at_rva(
          uint64_t{directory.rva} + i * descriptor_size, descriptor_size);
      // Reaching kMostDlls descriptors with no zero name fails with the same message as running
      // off the image.
      if (!descriptor || i == kMostDlls) {
        *error = std::string("its ") + what + " is not terminated";
        return false;
      }
      // The view spans the whole descriptor, which covers the four bytes at the name field (12 + 4
      // is at most 20, and 4 + 4 is at most 32).
      uint64_t name_rva = *descriptor->u32le(name_field);
      if (name_rva == 0) return true;
      // Delay-load descriptors of the oldest form hold addresses, not RVAs.
      if (delayed && (*descriptor->u32le(0) & 1) == 0) {
        // Bit 0 of the first field is clear in the old form, so the image base is subtracted; for
        // example, address 0x405000 with base 0x400000 gives RVA 0x5000.
        name_rva -= image.image_base();
      }
      const std::optional<std::string_view> name =
          image.string_at_rva(name_rva, kLongestDllName);
      if (!name) {
        *error =
            std::string("a DLL name of its ") + what + " lies outside the file";
        return false;
      }
      dlls.push_back({std::string(*name), delayed});
    }
  };
  // The || short-circuits, so the delay-load table is read only after the import table succeeds,
  // which keeps import-table DLLs first in the list.
  if (!read_table(kImportDirectory, kImportDescriptorSize, 12, false) ||
      !read_table(kDelayImportDirectory, kDelayDescriptorSize, 4, true)) {
    return std::nullopt;
  }
  return dlls;
}

}  // namespace onefile
