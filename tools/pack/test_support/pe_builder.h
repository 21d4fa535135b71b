// Minimal PE32+ images for tests: headers, one section, and optionally an
// export table and a resource tree. Each value that a test may want to
// damage is a field of PeOptions, and BuiltPe says where the parts landed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace onefile::test_support {

struct ResourceEntry {
  uint32_t type;
  uint32_t id;
  std::string bytes;
};

struct PeOptions {
  uint16_t machine = 0x8664;
  uint16_t magic = 0x20B;
  bool dll = true;
  // Exported function names; each gets its own address.
  std::vector<std::string> exports;
  std::vector<ResourceEntry> resources;
  // Puts a type named by a string before the numbered ones, which a lookup
  // by number must skip.
  bool named_resource_type = false;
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
};

BuiltPe build_pe(const PeOptions& options);

// A DLL for AMD64 that exports run_code, as a main module must be.
std::vector<uint8_t> valid_main_module();

// An executable carrying `archive` as RT_RCDATA 27, among other resources.
std::vector<uint8_t> executable_with_archive(const std::string& archive);

void put_u16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void put_u32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace onefile::test_support
