#include "test_support/pe_builder.h"

#include <algorithm>
#include <map>

namespace onefile::test_support {
namespace {

constexpr size_t kNewHeaderOffset = 0x40;
constexpr size_t kFileHeaderOffset = kNewHeaderOffset + 4;
constexpr size_t kOptionalHeaderOffset = kFileHeaderOffset + 20;
constexpr size_t kOptionalHeaderSize = 240;
constexpr size_t kSectionTableOffset =
    kOptionalHeaderOffset + kOptionalHeaderSize;
constexpr size_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kSectionRva = 0x1000;

size_t align(size_t value, size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

void grow_to(std::vector<uint8_t>& bytes, size_t size) {
  if (bytes.size() < size) bytes.resize(size, 0);
}

void put_bytes(std::vector<uint8_t>& bytes, size_t offset,
               const std::string& text) {
  grow_to(bytes, offset + text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + offset);
}

// Export directory, then its arrays and strings; names sorted as the loader
// expects. Returns the directory's place in `section`.
size_t add_exports(std::vector<uint8_t>& section,
                   std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  const size_t count = names.size();
  const size_t directory = align(section.size(), 4);
  const size_t functions = directory + 40;
  const size_t name_pointers = functions + 4 * count;
  const size_t ordinals = name_pointers + 4 * count;
  size_t strings = ordinals + 2 * count;
  grow_to(section, strings);
  const std::string module_name = "module.dll";
  put_bytes(section, strings, module_name + '\0');
  put_u32(section, directory + 12, kSectionRva + strings);  // Name
  strings += module_name.size() + 1;
  put_u32(section, directory + 16, 1);  // Base
  put_u32(section, directory + 20, count);
  put_u32(section, directory + 24, count);
  put_u32(section, directory + 28, kSectionRva + functions);
  put_u32(section, directory + 32, kSectionRva + name_pointers);
  put_u32(section, directory + 36, kSectionRva + ordinals);
  for (size_t i = 0; i < count; i++) {
    put_u32(section, functions + 4 * i, kSectionRva + 0x10 * (i + 1));
    put_u32(section, name_pointers + 4 * i, kSectionRva + strings);
    put_u16(section, ordinals + 2 * i, i);
    put_bytes(section, strings, names[i] + '\0');
    strings += names[i].size() + 1;
  }
  return directory;
}

void put_directory_header(std::vector<uint8_t>& section, size_t at,
                          size_t named, size_t numbered) {
  grow_to(section, at + 16);
  put_u16(section, at + 12, named);
  put_u16(section, at + 14, numbered);
}

// Type, id and language levels, then data entries and data. Offsets in the
// tree count from the root; data entries hold RVAs.
void add_resources(std::vector<uint8_t>& section, const PeOptions& options,
                   BuiltPe& built) {
  std::map<uint32_t, std::vector<const ResourceEntry*>> by_type;
  for (const ResourceEntry& resource : options.resources) {
    by_type[resource.type].push_back(&resource);
  }
  const size_t root = align(section.size(), 4);
  const size_t named = options.named_resource_type ? 1 : 0;
  put_directory_header(section, root, named, by_type.size());
  size_t next = root + 16 + 8 * (named + by_type.size());
  grow_to(section, next);
  size_t type_slot = root + 16;
  if (named) {
    // A string-named type leading to a directory with no entries.
    const size_t name_at = next;
    put_u16(section, name_at, 1);
    put_u16(section, name_at + 2, u'X');
    const size_t empty_directory = align(name_at + 4, 4);
    put_directory_header(section, empty_directory, 0, 0);
    put_u32(section, type_slot, 0x80000000u | (name_at - root));
    put_u32(section, type_slot + 4, 0x80000000u | (empty_directory - root));
    type_slot += 8;
    next = empty_directory + 16;
  }
  for (const auto& [type, resources] : by_type) {
    const size_t ids = next;
    put_directory_header(section, ids, 0, resources.size());
    put_u32(section, type_slot, type);
    put_u32(section, type_slot + 4, 0x80000000u | (ids - root));
    type_slot += 8;
    next = ids + 16 + 8 * resources.size();
    for (size_t i = 0; i < resources.size(); i++) {
      const size_t languages = next;
      const size_t data_entry = languages + 16 + 8;
      const size_t data = data_entry + 16;
      put_directory_header(section, languages, 0, 1);
      put_u32(section, languages + 16, 0x409);
      put_u32(section, languages + 20, data_entry - root);
      put_u32(section, ids + 16 + 8 * i, resources[i]->id);
      put_u32(section, ids + 16 + 8 * i + 4, 0x80000000u | (languages - root));
      put_bytes(section, data, resources[i]->bytes);
      grow_to(section, data_entry + 16);
      put_u32(section, data_entry, kSectionRva + data);
      put_u32(section, data_entry + 4, resources[i]->bytes.size());
      built.last_data_entry_offset = data_entry;
      built.last_resource_data_offset = data;
      next = align(data + resources[i]->bytes.size(), 8);
    }
  }
  grow_to(section, next);
  built.resource_directory_offset = root;
}

}  // namespace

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
  std::vector<uint8_t> section(0x40, 0xCC);  // stands in for code
  size_t export_directory = 0;
  if (!options.exports.empty())
    export_directory = add_exports(section, options.exports);
  if (!options.resources.empty() || options.named_resource_type) {
    add_resources(section, options, built);
  }
  const uint32_t virtual_size = section.size();
  section.resize(align(section.size(), kFileAlignment), 0);

  std::vector<uint8_t>& bytes = built.bytes;
  bytes.assign(kFileAlignment, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  put_u32(bytes, 0x3C, kNewHeaderOffset);
  put_bytes(bytes, kNewHeaderOffset, std::string("PE\0\0", 4));
  put_u16(bytes, kFileHeaderOffset, options.machine);
  put_u16(bytes, kFileHeaderOffset + 2, 1);  // sections
  put_u16(bytes, kFileHeaderOffset + 16, kOptionalHeaderSize);
  put_u16(bytes, kFileHeaderOffset + 18, 0x0022 | (options.dll ? 0x2000 : 0));

  const size_t optional = kOptionalHeaderOffset;
  put_u16(bytes, optional, options.magic);
  put_u32(bytes, optional + 16, kSectionRva);  // entry point
  put_u32(bytes, optional + 32, kSectionAlignment);
  put_u32(bytes, optional + 36, kFileAlignment);
  put_u32(bytes, optional + 56,
          kSectionRva + align(virtual_size, kSectionAlignment));
  put_u32(bytes, optional + 60, kFileAlignment);  // size of headers
  put_u16(bytes, optional + 68, 2);               // Windows GUI
  put_u32(bytes, optional + 108, 16);
  if (!options.exports.empty()) {
    put_u32(bytes, optional + 112, kSectionRva + export_directory);
    put_u32(bytes, optional + 116, 40);
  }
  if (built.resource_directory_offset != 0 || !options.resources.empty() ||
      options.named_resource_type) {
    put_u32(bytes, optional + 112 + 16,
            kSectionRva + built.resource_directory_offset);
    put_u32(bytes, optional + 112 + 20,
            virtual_size - built.resource_directory_offset);
  }

  const size_t header = kSectionTableOffset;
  put_bytes(bytes, header, ".rdata");
  put_u32(bytes, header + 8, virtual_size);
  put_u32(bytes, header + 12, kSectionRva);
  put_u32(bytes, header + 16, section.size());
  put_u32(bytes, header + 20, kFileAlignment);
  put_u32(bytes, header + 36, 0x40000040u);  // initialized data, readable

  bytes.insert(bytes.end(), section.begin(), section.end());
  built.section_table_offset = kSectionTableOffset;
  built.section_offset = kFileAlignment;
  built.section_rva = kSectionRva;
  if (!options.exports.empty()) {
    built.export_directory_offset = kFileAlignment + export_directory;
  }
  if (built.resource_directory_offset != 0 || !options.resources.empty()) {
    built.resource_directory_offset += kFileAlignment;
    built.last_data_entry_offset += kFileAlignment;
    built.last_resource_data_offset += kFileAlignment;
  }
  return built;
}

std::vector<uint8_t> valid_main_module() {
  PeOptions options;
  options.exports = {"helper", "run_code", "zeta"};
  return build_pe(options).bytes;
}

std::vector<uint8_t> executable_with_archive(const std::string& archive) {
  PeOptions options;
  options.dll = false;
  options.named_resource_type = true;
  options.resources = {
      {16, 1, "version"}, {10, 26, "other data"}, {10, 27, archive}};
  return build_pe(options).bytes;
}

}  // namespace onefile::test_support
