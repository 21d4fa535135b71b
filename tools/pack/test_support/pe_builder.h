// Minimal PE32+ images for tests: headers, one section (or, for launchers,
// code, resources and base relocations in sections of their own), and
// optionally exports, imports and a resource tree. Each value that a test
// may want to damage is a field of PeOptions, and BuiltPe says where the
// parts landed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace onefile::test_support {

struct ResourceEntry {
  ResourceEntry(uint32_t type_, uint32_t id_, std::string bytes_,
                std::u16string name_ = u"", uint16_t language_ = 0x409)
      : type(type_),
        id(id_),
        bytes(std::move(bytes_)),
        name(std::move(name_)),
        language(language_) {}

  uint32_t type;
  uint32_t id;
  std::string bytes;
  // When not empty, the resource is named by this string instead of `id`.
  std::u16string name;
  uint16_t language;
};

struct PeOptions {
  uint16_t machine = 0x8664;
  uint16_t magic = 0x20B;
  bool dll = true;
  // Exported function names; each gets its own address.
  std::vector<std::string> exports;
  // Exported names that forward to another DLL's export ("KERNEL32.Sleep").
  std::vector<std::pair<std::string, std::string>> forwarded_exports;
  // Names of imported DLLs, and of delay-loaded ones.
  std::vector<std::string> imports;
  std::vector<std::string> delay_imports;
  std::vector<ResourceEntry> resources;
  // Puts a type named by a string before the numbered ones, which a lookup
  // by number must skip.
  bool named_resource_type = false;
  // The layout of a linked launcher: code, then the resources, then the
  // base relocations, each in a section of its own.
  bool launcher_layout = false;
  uint32_t file_alignment = 0x200;
  // Bytes appended after the last section.
  std::string trailing_bytes;
};

struct BuiltPe {
  std::vector<uint8_t> bytes;
  size_t section_table_offset = 0;  // the first section header
  size_t section_offset = 0;        // the section's raw data
  uint32_t section_rva = 0;
  size_t export_directory_offset = 0;    // 0 when there are no exports
  size_t resource_directory_offset = 0;  // 0 when there are no resources
  // The data entry of the last resource and where its bytes are.
  size_t last_data_entry_offset = 0;
  size_t last_resource_data_offset = 0;
  size_t optional_header_offset = 0;
};

BuiltPe build_pe(const PeOptions& options);

// A DLL for AMD64 that exports run_code, as a main module must be.
std::vector<uint8_t> valid_main_module();

// An executable carrying `archive` as RT_RCDATA 27, among other resources.
std::vector<uint8_t> executable_with_archive(const std::string& archive);

// A ready launcher as the build links one: page-aligned sections for code,
// resources and base relocations; a manifest, an icon group, a version
// resource (company "Omsery", product "vorel", version 2.2.2.0) and the
// marker of `mode` ("per-run" or "cached"; empty for none). `extra`
// resources are added.
PeOptions launcher_options(const std::string& mode,
                           std::vector<ResourceEntry> extra = {});
std::vector<uint8_t> ready_launcher(const std::string& mode = "per-run");

void put_u16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void put_u32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace onefile::test_support
