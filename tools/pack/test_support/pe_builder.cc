/*
 * Builds small PE32+ images in memory for tests. The contents of each section are assembled first
 * in a vector of their own: a filler block, then exports, imports, delay imports and a resource
 * tree, with pointers written as RVAs from the section's start RVA. build_pe then writes the DOS,
 * file and optional headers and the section table, and appends each section at a file-aligned
 * offset. Offsets recorded in BuiltPe start out relative to their section and are shifted by the
 * section's raw offset at the end. put_u16 and put_u32 grow the vector as needed, so writers may
 * write past its current end.
 */
#include "test_support/pe_builder.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "version_info.h"

namespace onefile::test_support {
namespace {

// The PE signature sits at 0x40, the 20-byte file header after it, then the optional header of 240
// bytes (112 bytes of fields and 16 data directories of 8 bytes), so the section table begins at
// 0x148.
constexpr size_t kNewHeaderOffset = 0x40;
constexpr size_t kFileHeaderOffset = kNewHeaderOffset + 4;
constexpr size_t kOptionalHeaderOffset = kFileHeaderOffset + 20;
constexpr size_t kOptionalHeaderSize = 240;
constexpr size_t kSectionTableOffset =
    kOptionalHeaderOffset + kOptionalHeaderSize;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kSectionRva = 0x1000;

// Rounds up to a multiple of `alignment`, e.g. align(0x41, 4) = 0x44; a value already aligned
// stays as it is.
size_t align(size_t value, size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Only grows, never shrinks, and fills new bytes with zeros.
void grow_to(std::vector<uint8_t>& bytes, size_t size) {
  if (bytes.size() < size) bytes.resize(size, 0);
}

// Writes the text as it is; callers append '\0' where a terminated string is needed.
void put_bytes(std::vector<uint8_t>& bytes, size_t offset,
               const std::string& text) {
  grow_to(bytes, offset + text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + offset);
}

// Export directory, then its arrays and strings; names sorted as the loader
// expects. Returns the directory's place in `section` and the size of all
// the export data (forwarders' texts lie inside it).
std::pair<size_t, size_t> add_exports(std::vector<uint8_t>& section,
                                      uint32_t rva, const PeOptions& options) {
  // Plain exports get an empty forwarder, which later selects a code address instead of a
  // forwarder string.
  std::vector<std::pair<std::string, std::string>> names;
  for (const std::string& name : options.exports) names.push_back({name, ""});
  for (const auto& forwarded : options.forwarded_exports) {
    names.push_back(forwarded);
  }
  // Sorting the pairs sorts by name first, so the name pointer table is in ascending order; the
  // functions and ordinals arrays follow the same order.
  std::sort(names.begin(), names.end());
  const size_t count = names.size();
  // Layout: 40-byte directory, functions (4 bytes each), name pointers (4 each), ordinals (2
  // each), then strings; for 3 names at d: functions d+40, names d+52, ordinals d+64, strings
  // d+70.
  const size_t directory = align(section.size(), 4);
  const size_t functions = directory + 40;
  const size_t name_pointers = functions + 4 * count;
  const size_t ordinals = name_pointers + 4 * count;
  size_t strings = ordinals + 2 * count;
  grow_to(section, strings);
  const std::string module_name = "module.dll";
  put_bytes(section, strings, module_name + '\0');
  put_u32(section, directory + 12, rva + strings);  // Name
  strings += module_name.size() + 1;
  // With Base 1 and ordinal i stored unbiased, name i refers to function i.
  put_u32(section, directory + 16, 1);  // Base
  // NumberOfFunctions and NumberOfNames are equal, since every function has a name.
  put_u32(section, directory + 20, count);
  put_u32(section, directory + 24, count);
  put_u32(section, directory + 28, rva + functions);
  put_u32(section, directory + 32, rva + name_pointers);
  put_u32(section, directory + 36, rva + ordinals);
  for (size_t i = 0; i < count; i++) {
    const auto& [name, forwarder] = names[i];
    if (forwarder.empty()) {
      // Code addresses: inside the 0x40 bytes before the export data.
      put_u32(section, functions + 4 * i, rva + 2 * i);
    } else {
      // A function RVA inside the export data marks a forwarder; its string lies within the size
      // returned below.
      put_u32(section, functions + 4 * i, rva + strings);
      put_bytes(section, strings, forwarder + '\0');
      strings += forwarder.size() + 1;
    }
    put_u32(section, name_pointers + 4 * i, rva + strings);
    put_u16(section, ordinals + 2 * i, i);
    put_bytes(section, strings, name + '\0');
    strings += name.size() + 1;
  }
  // The size runs from the directory to the end of the last string, so it covers every forwarder
  // text.
  return {directory, strings - directory};
}

// An import table (descriptors of 20 bytes) or a delay-load table (32
// bytes, RVA form), each ended by a zero descriptor, then the DLL names.
size_t add_import_table(std::vector<uint8_t>& section, uint32_t rva,
                        const std::vector<std::string>& dlls, bool delayed) {
  const size_t descriptor_size = delayed ? 32 : 20;
  const size_t table = align(section.size(), 4);
  // Room for one descriptor per DLL plus a zero descriptor that ends the table, which grow_to
  // fills with zeros; the names start after it.
  size_t names = table + descriptor_size * (dlls.size() + 1);
  grow_to(section, names);
  for (size_t i = 0; i < dlls.size(); i++) {
    const size_t at = table + descriptor_size * i;
    if (delayed) {
      put_u32(section, at, 1);  // attributes: RVAs
      // The delay-load descriptor holds the DLL name RVA at +4.
      put_u32(section, at + 4, rva + names);
    } else {
      // The import descriptor holds the DLL name RVA at +12.
      put_u32(section, at + 12, rva + names);
      put_u32(section, at + 16, rva + names);  // stands in for the thunks
    }
    put_bytes(section, names, dlls[i] + '\0');
    names += dlls[i].size() + 1;
  }
  // Only the table's offset is returned; build_pe computes the size from the count.
  return table;
}

// A resource directory header is 16 bytes; only the named count (+12) and the numbered count (+14)
// are set, the rest stays zero.
void put_directory_header(std::vector<uint8_t>& section, size_t at,
                          size_t named, size_t numbered) {
  grow_to(section, at + 16);
  put_u16(section, at + 12, named);
  put_u16(section, at + 14, numbered);
}

// Type, name and language levels, then data entries and data. Offsets in
// the tree count from the root; data entries hold RVAs.
void add_resources(std::vector<uint8_t>& section, uint32_t rva,
                   const PeOptions& options, BuiltPe& built) {
  // By type; within a type, named ones first (by name), then by id.
  using NameKey = std::tuple<bool, std::u16string, uint32_t>;
  // Types come out in ascending order; within a type, a key with `false` (named) sorts first, then
  // by name, then by id. Resources with one key share a vector and become its language entries in
  // the order given.
  std::map<uint32_t, std::map<NameKey, std::vector<const ResourceEntry*>>>
      by_type;
  for (const ResourceEntry& resource : options.resources) {
    // Named entries use id 0 in the key, so two resources with the same name share one name entry
    // whatever their ids.
    by_type[resource.type][{resource.name.empty(), resource.name,
                            resource.name.empty() ? resource.id : 0}]
        .push_back(&resource);
  }
  const size_t root = align(section.size(), 4);
  // The optional string-named type adds one entry before the numbered types.
  const size_t named = options.named_resource_type ? 1 : 0;
  put_directory_header(section, root, named, by_type.size());
  // Space after the root header for all of its entries; names and subdirectories are placed from
  // `next` on.
  size_t next = root + 16 + 8 * (named + by_type.size());
  grow_to(section, next);
  size_t type_slot = root + 16;
  if (named) {
    // A string-named type leading to a directory with no entries.
    const size_t name_at = next;
    // A resource name string is a 16-bit length, then UTF-16 code units without a terminator: here
    // one unit, 'X'.
    put_u16(section, name_at, 1);
    put_u16(section, name_at + 2, u'X');
    const size_t empty_directory = align(name_at + 4, 4);
    put_directory_header(section, empty_directory, 0, 0);
    // The high bit marks the name field as a string offset and the offset field as a subdirectory,
    // both counted from the root.
    put_u32(section, type_slot, 0x80000000u | (name_at - root));
    put_u32(section, type_slot + 4, 0x80000000u | (empty_directory - root));
    type_slot += 8;
    next = empty_directory + 16;
  }
  for (const auto& [type, names] : by_type) {
    const size_t ids = next;
    size_t named_ids = 0;
    // Counts the named entries, whose first key element is false.
    for (const auto& entry : names)
      named_ids += std::get<0>(entry.first) ? 0 : 1;
    put_directory_header(section, ids, named_ids, names.size() - named_ids);
    put_u32(section, type_slot, type);
    put_u32(section, type_slot + 4, 0x80000000u | (ids - root));
    type_slot += 8;
    // The name directory's entries take 8 bytes each; name strings and language directories go
    // after them.
    next = ids + 16 + 8 * names.size();
    size_t slot = ids + 16;
    for (const auto& [key, languages] : names) {
      const ResourceEntry& first = *languages.front();
      if (!first.name.empty()) {
        const size_t name_at = next;
        put_u16(section, name_at, first.name.size());
        for (size_t u = 0; u < first.name.size(); u++) {
          put_u16(section, name_at + 2 + 2 * u, first.name[u]);
        }
        // Realigns to 4 after an odd-length string so the next directory header is aligned.
        next = align(name_at + 2 + 2 * first.name.size(), 4);
        put_u32(section, slot, 0x80000000u | (name_at - root));
      } else {
        // A numbered entry stores the id without the high bit.
        put_u32(section, slot, first.id);
      }
      const size_t language_directory = next;
      // Languages are always numbered entries.
      put_directory_header(section, language_directory, 0, languages.size());
      put_u32(section, slot + 4, 0x80000000u | (language_directory - root));
      slot += 8;
      next = language_directory + 16 + 8 * languages.size();
      for (size_t l = 0; l < languages.size(); l++) {
        const ResourceEntry& resource = *languages[l];
        const size_t data_entry = next;
        // A data entry is 16 bytes (RVA, size, code page, reserved), and the data follows it
        // directly.
        const size_t data = data_entry + 16;
        put_u32(section, language_directory + 16 + 8 * l, resource.language);
        // No high bit here, so the language entry leads to a data entry, not to a further
        // directory.
        put_u32(section, language_directory + 20 + 8 * l, data_entry - root);
        put_bytes(section, data, resource.bytes);
        // Makes sure the 16-byte data entry exists even when the resource has no bytes.
        grow_to(section, data_entry + 16);
        // Unlike the tree's own offsets, the data entry holds an RVA.
        put_u32(section, data_entry, rva + data);
        put_u32(section, data_entry + 4, resource.bytes.size());
        // Overwritten on each pass, so these end up describing the resource written last; build_pe
        // converts them to file offsets.
        built.last_data_entry_offset = data_entry;
        built.last_resource_data_offset = data;
        // The next data entry starts 8-aligned, e.g. 7 bytes of data at 0x100 move `next` to
        // 0x108.
        next = align(data + resource.bytes.size(), 8);
      }
    }
  }
  // Covers the padding after the last data, so the directory size below includes it.
  grow_to(section, next);
  built.resource_directory_offset = root;
}

// Contents and placement of one section; `bytes` is padded to the raw size and `raw_offset` set
// when it is appended to the file.
struct Section {
  std::string name;
  std::vector<uint8_t> bytes;
  uint32_t rva = 0;
  uint32_t virtual_size = 0;
  uint32_t characteristics = 0;
  size_t raw_offset = 0;
};

}  // namespace

// Little-endian, as all PE fields are.
void put_u16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  grow_to(bytes, offset + 2);
  bytes[offset] = value & 0xFF;
  bytes[offset + 1] = value >> 8;
}

void put_u32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  grow_to(bytes, offset + 4);
  for (int i = 0; i < 4; i++) bytes[offset + i] = (value >> (8 * i)) & 0xFF;
}

BuiltPe build_pe(const PeOptions& options) {
  BuiltPe built;
  const size_t file_alignment = options.file_alignment;
  // A string-named type alone is enough to produce a resource tree.
  const bool has_resources =
      !options.resources.empty() || options.named_resource_type;
  std::vector<Section> sections(1);
  sections.reserve(3);  // `first` and `resource_section` stay valid
  Section& first = sections[0];
  // The first section's name and contents depend only on the layout chosen; its flags stay the
  // same.
  first.name = options.launcher_layout ? ".text" : ".rdata";
  first.rva = kSectionRva;
  first.characteristics = 0x40000040u;  // initialized data, readable
  first.bytes.assign(0x40, 0xCC);       // stands in for code
  struct Directory {
    uint32_t rva = 0, size = 0;
  } directories[16];
  // Exports, imports and delay imports are appended to the first section in that order, each
  // starting on a 4-byte boundary.
  if (!options.exports.empty() || !options.forwarded_exports.empty()) {
    const auto [at, size] = add_exports(first.bytes, first.rva, options);
    directories[0] = {first.rva + static_cast<uint32_t>(at),
                      static_cast<uint32_t>(size)};
    built.export_directory_offset = at;
  }
  if (!options.imports.empty()) {
    const size_t at =
        add_import_table(first.bytes, first.rva, options.imports, false);
    // Size counts the zero descriptor too, e.g. two DLLs give 20 * 3 = 60.
    directories[1] = {first.rva + static_cast<uint32_t>(at),
                      static_cast<uint32_t>(20 * (options.imports.size() + 1))};
  }
  if (!options.delay_imports.empty()) {
    const size_t at =
        add_import_table(first.bytes, first.rva, options.delay_imports, true);
    // Directory 13 is the delay-load import table.
    directories[13] = {
        first.rva + static_cast<uint32_t>(at),
        static_cast<uint32_t>(32 * (options.delay_imports.size() + 1))};
  }
  Section* resource_section = &first;
  if (options.launcher_layout) {
    // The code section's size is fixed before .rsrc is placed, e.g. 0x40 bytes give .rsrc the RVA
    // align(0x1040, 0x1000) = 0x2000.
    first.virtual_size = first.bytes.size();
    sections.push_back({".rsrc", {}, 0, 0, 0x40000040u, 0});
    sections[1].rva = static_cast<uint32_t>(
        align(first.rva + first.virtual_size, kSectionAlignment));
    resource_section = &sections[1];
  }
  if (has_resources) {
    // The offsets add_resources records are relative to this section's bytes until the fix-up at
    // the end.
    add_resources(resource_section->bytes, resource_section->rva, options,
                  built);
    // The directory size runs from the root to the end of the section's bytes.
    directories[2] = {
        resource_section->rva +
            static_cast<uint32_t>(built.resource_directory_offset),
        static_cast<uint32_t>(resource_section->bytes.size() -
                              built.resource_directory_offset)};
  }
  if (options.launcher_layout) {
    Section& resources = sections[1];
    resources.virtual_size = resources.bytes.size();
    // One block of base relocations: page 0x1000, two entries.
    Section relocations{".reloc", {}, 0, 12, 0x42000040u, 0};
    relocations.rva = static_cast<uint32_t>(
        align(resources.rva + resources.virtual_size, kSectionAlignment));
    // Block header: page RVA 0x1000, then the block size of 12 (8 header bytes plus two 2-byte
    // entries).
    put_u32(relocations.bytes, 0, 0x1000);
    put_u32(relocations.bytes, 4, 12);
    // Each entry packs type 0xA (a 64-bit address) in the top 4 bits with an offset within the
    // page, here 8 and 0x10.
    put_u16(relocations.bytes, 8, 0xA008);
    put_u16(relocations.bytes, 10, 0xA010);
    directories[5] = {relocations.rva, 12};
    sections.push_back(relocations);
  } else {
    first.virtual_size = first.bytes.size();
  }

  std::vector<uint8_t>& bytes = built.bytes;
  // With the default 0x200 alignment, 0x148 + 40 for one section rounds up to 0x200; the
  // launcher's 0x1000 alignment gives 0x1000.
  const size_t headers_size =
      align(kSectionTableOffset + 40 * sections.size(), file_alignment);
  bytes.assign(headers_size, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // The DOS header's field at 0x3C points to the PE signature.
  put_u32(bytes, 0x3C, kNewHeaderOffset);
  put_bytes(bytes, kNewHeaderOffset, std::string("PE\0\0", 4));
  put_u16(bytes, kFileHeaderOffset, options.machine);
  put_u16(bytes, kFileHeaderOffset + 2, sections.size());
  put_u16(bytes, kFileHeaderOffset + 16, kOptionalHeaderSize);
  // 0x0002 marks an executable image and 0x0020 large-address awareness; 0x2000 is added for a
  // DLL.
  put_u16(bytes, kFileHeaderOffset + 18, 0x0022 | (options.dll ? 0x2000 : 0));

  const size_t optional = kOptionalHeaderOffset;
  const Section& last = sections.back();
  put_u16(bytes, optional, options.magic);
  put_u32(bytes, optional + 16, kSectionRva);  // entry point
  put_u32(bytes, optional + 24, 0x40000000);   // image base, low half
  put_u32(bytes, optional + 28, 0x1);          // and high half
  put_u32(bytes, optional + 32, kSectionAlignment);
  put_u32(bytes, optional + 36, file_alignment);
  // SizeOfImage reaches the end of the last section, rounded up to the section alignment.
  put_u32(bytes, optional + 56,
          last.rva + align(last.virtual_size, kSectionAlignment));
  put_u32(bytes, optional + 60, headers_size);
  put_u16(bytes, optional + 68, 2);  // Windows GUI
  // NumberOfRvaAndSizes: all 16 directories are present.
  put_u32(bytes, optional + 108, 16);
  for (int d = 0; d < 16; d++) {
    put_u32(bytes, optional + 112 + 8 * d, directories[d].rva);
    put_u32(bytes, optional + 116 + 8 * d, directories[d].size);
  }
  uint32_t initialized = 0;
  for (size_t i = 0; i < sections.size(); i++) {
    Section& section = sections[i];
    // The headers and every raw size are multiples of the file alignment, so each section starts
    // aligned.
    section.raw_offset = bytes.size();
    const size_t raw_size = align(section.bytes.size(), file_alignment);
    section.bytes.resize(raw_size, 0);
    // SizeOfInitializedData, written below, is the sum of the raw sizes.
    initialized += raw_size;
    const size_t header = kSectionTableOffset + 40 * i;
    // Every name used here fits the header's 8-byte name field.
    put_bytes(bytes, header, section.name);
    put_u32(bytes, header + 8, section.virtual_size);
    put_u32(bytes, header + 12, section.rva);
    put_u32(bytes, header + 16, raw_size);
    put_u32(bytes, header + 20, section.raw_offset);
    put_u32(bytes, header + 36, section.characteristics);
    bytes.insert(bytes.end(), section.bytes.begin(), section.bytes.end());
  }
  put_u32(bytes, optional + 8, initialized);
  // Trailing bytes lie after the last section and belong to no section.
  bytes.insert(bytes.end(), options.trailing_bytes.begin(),
               options.trailing_bytes.end());

  built.optional_header_offset = optional;
  built.section_table_offset = kSectionTableOffset;
  built.section_offset = first.raw_offset;
  built.section_rva = kSectionRva;
  // The export directory follows the 0x40 filler bytes, so it is never at offset 0 when exports
  // exist.
  if (built.export_directory_offset != 0) {
    built.export_directory_offset += first.raw_offset;
  }
  if (has_resources) {
    // Turns the section-relative offsets into file offsets.
    built.resource_directory_offset += resource_section->raw_offset;
    built.last_data_entry_offset += resource_section->raw_offset;
    built.last_resource_data_offset += resource_section->raw_offset;
  }
  return built;
}

std::vector<uint8_t> valid_main_module() {
  PeOptions options;
  // The names are already sorted, though add_exports sorts them anyway.
  options.exports = {"helper", "run_code", "zeta"};
  return build_pe(options).bytes;
}

std::vector<uint8_t> executable_with_archive(const std::string& archive) {
  PeOptions options;
  options.dll = false;
  // The string-named type comes first in the root, so a lookup of type 10 has to skip it; 10/26
  // sits next to the archive at 10/27.
  options.named_resource_type = true;
  options.resources = {
      {16, 1, "version"}, {10, 26, "other data"}, {10, 27, archive}};
  return build_pe(options).bytes;
}

PeOptions launcher_options(const std::string& mode,
                           std::vector<ResourceEntry> extra) {
  VersionInfo version;
  version.file_version = version.product_version = {2, 2, 2, 0};
  version.strings = {
      {u"CompanyName", u"Omsery"},         {u"FileDescription", u"vorel"},
      {u"FileVersion", u"2.2.2.0"},        {u"InternalName", u"vorel"},
      {u"OriginalFilename", u"vorel.exe"}, {u"ProductName", u"vorel"},
      {u"ProductVersion", u"2.2.2.0"}};
  const std::vector<uint8_t> encoded = encode_version_info(version);
  // An icon group listing icons 1 and 2, 16 and 32 pixels square.
  std::string group("\0\0\1\0\2\0", 6);
  for (uint8_t id = 1; id <= 2; id++) {
    // Icon 1 is 16 pixels square, icon 2 is 32.
    const char size = static_cast<char>(16 * id);
    // A 14-byte entry: width, height, color count, reserved, planes 1, bit count 32, a 4-byte size
    // of 40, then the 16-bit icon id.
    group += std::string{
        size, size, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, static_cast<char>(id), 0};
  }
  PeOptions options;
  options.dll = false;
  options.launcher_layout = true;
  // Raw data is page-aligned, like the section alignment.
  options.file_alignment = 0x1000;
  // Type numbers: 3 icons, 14 the icon group, 16 the version resource, 24 the manifest.
  options.resources = {
      {3, 1, "icon image one"},
      {3, 2, "icon image two"},
      {14, 1, group},
      {16, 1, std::string(encoded.begin(), encoded.end())},
      {24, 1, "<assembly/>"},
  };
  if (!mode.empty()) {
    // The marker is an RCDATA (type 10) resource named ONEFILE_LAUNCHER whose text names the mode.
    options.resources.push_back(
        {10, 0, "onefile-launcher 1 " + mode, u"ONEFILE_LAUNCHER"});
  }
  // Extras come last; one with a type and id already present becomes a further language entry
  // under the same name.
  options.resources.insert(options.resources.end(), extra.begin(), extra.end());
  return options;
}

std::vector<uint8_t> ready_launcher(const std::string& mode) {
  return build_pe(launcher_options(mode)).bytes;
}

}  // namespace onefile::test_support
