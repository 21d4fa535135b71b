/*
 * Decides whether a parsed PE image exports a named function of its own. It reads the export
 * directory and first checks that the whole name and ordinal arrays are stored in the file. It
 * then walks the names, maps the matching one through its ordinal to the function address table,
 * and refuses missing, zero or forwarded addresses, naming the reason in `error`.
 */
#include "pe_exports.h"

namespace onefile {
namespace {

// The reads below use offsets 20 to 39, all inside these 40 bytes.
constexpr uint64_t kExportDirectorySize = 40;
// A bound on each name's length, so an unterminated name cannot make the scan run through the rest
// of the section.
constexpr size_t kLongestExportName = 4096;

}  // namespace

bool exports_function(const PeImage& image, std::string_view name,
                      std::string* error) {
  const PeDataDirectory directory = image.directory(kExportDirectory);
  if (directory.rva == 0) {
    *error = "it has no export table";
    return false;
  }
  const std::optional<ByteView> table =
      image.at_rva(directory.rva, kExportDirectorySize);
  if (!table) {
    *error = "its export table lies outside the file";
    return false;
  }
  const uint32_t function_count = *table->u32le(20);
  const uint32_t name_count = *table->u32le(24);
  const uint32_t functions_rva = *table->u32le(28);
  const uint32_t names_rva = *table->u32le(32);
  const uint32_t ordinals_rva = *table->u32le(36);
  // Checking the whole arrays first bounds the loop by the file's size.
  const std::optional<ByteView> names =
      image.at_rva(names_rva, uint64_t{name_count} * 4);
  const std::optional<ByteView> ordinals =
      image.at_rva(ordinals_rva, uint64_t{name_count} * 2);
  if (!names || !ordinals) {
    *error = "its export name table lies outside the file";
    return false;
  }
  // The first readable name equal to `name` decides the result; later duplicates are never looked
  // at.
  for (uint32_t i = 0; i < name_count; i++) {
    const std::optional<std::string_view> exported =
        image.string_at_rva(*names->u32le(uint64_t{i} * 4), kLongestExportName);
    // A name that cannot be read is skipped rather than treated as damage.
    if (!exported || *exported != name) continue;
    const uint16_t ordinal = *ordinals->u16le(uint64_t{i} * 2);
    // An ordinal at or past function_count, including any ordinal when the count is 0, counts as
    // damage.
    const std::optional<ByteView> function =
        ordinal < function_count
            ? image.at_rva(uint64_t{functions_rva} + uint64_t{ordinal} * 4, 4)
            : std::nullopt;
    if (!function) {
      *error = "its export table entry for it is damaged";
      return false;
    }
    const uint32_t address = *function->u32le(0);
    if (address == 0) {
      *error = "its export has no address";
      return false;
    }
    // An address inside the export directory is a forwarder: the text of
    // another DLL's export, which the loader resolves instead.
    if (address >= directory.rva &&
        uint64_t{address} < uint64_t{directory.rva} + directory.size) {
      const std::optional<std::string_view> target =
          image.string_at_rva(address, kLongestExportName);
      *error = std::string(kForwardedPrefix) +
               (target ? std::string(*target) : "another DLL");
      return false;
    }
    return true;
  }
  *error =
      "it is not among its " + std::to_string(name_count) + " exported names";
  return false;
}

}  // namespace onefile
