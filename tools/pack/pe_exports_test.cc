/*
 * Tests exports_function on images from build_pe. It covers a found name, a missing name and a
 * missing table, each damaged field of the export directory, and an export whose address is zero.
 * Damage is done by patching single 32-bit values in a copy of a good image.
 */
#include "pe_exports.h"

#include <gtest/gtest.h>

#include "test_support/pe_builder.h"

namespace onefile {
namespace {

using test_support::build_pe;
using test_support::BuiltPe;
using test_support::PeOptions;
using test_support::put_u32;

// Looks up `name` in `bytes`, which must parse.
bool exports(const std::vector<uint8_t>& bytes, const char* name,
             std::string* error) {
  // A header failure is reported as a test failure of its own, so it is not taken for an export
  // refusal.
  const std::optional<PeImage> image =
      PeImage::parse(ByteView(bytes.data(), bytes.size()), error);
  if (!image) {
    ADD_FAILURE() << "headers: " << *error;
    return false;
  }
  return exports_function(*image, name, error);
}

TEST(ExportsFunction, FindsANameAmongOthers) {
  PeOptions options;
  options.exports = {"alpha", "run_code", "run_code_2", "zeta"};
  std::string error;
  EXPECT_TRUE(exports(build_pe(options).bytes, "run_code", &error)) << error;
  // build_pe is called again for each lookup. "zeta" shows that a name at the end of the list is
  // found too.
  EXPECT_TRUE(exports(build_pe(options).bytes, "zeta", &error)) << error;
}

TEST(ExportsFunction, SaysWhyANameIsNotExported) {
  PeOptions without;
  without.exports = {"run", "run_code_x", "other"};
  std::string error;
  EXPECT_FALSE(exports(build_pe(without).bytes, "run_code", &error));
  // Names that only share a prefix with "run_code" do not match. The count in the message is
  // name_count from the directory.
  EXPECT_EQ(error, "it is not among its 3 exported names");

  // Default options build an image without exports, so its export directory RVA is 0.
  EXPECT_FALSE(exports(build_pe(PeOptions()).bytes, "run_code", &error));
  EXPECT_EQ(error, "it has no export table");
}

TEST(ExportsFunction, RefusesDamagedTables) {
  PeOptions options;
  options.exports = {"run_code"};
  const BuiltPe pe = build_pe(options);
  const size_t table = pe.export_directory_offset;
  const struct {
    const char* what;
    size_t offset;
    uint32_t value;
    const char* error;
  } damages[] = {
      {"directory outside the file", 0x40 + 24 + 112, 0x7FFFFFF0u,
       "export table lies outside"},
      {"names past the section", table + 32, 0x1000 + 0x1F0,
       "name table lies outside"},
      {"billions of names", table + 24, 0xFFFFFFFFu, "name table lies outside"},
      {"no functions for the ordinal", table + 20, 0, "damaged"},
      {"functions outside the file", table + 28, 0x7FFFFFF0u, "damaged"},
  };
  for (const auto& damage : damages) {
    std::vector<uint8_t> bytes = pe.bytes;
    put_u32(bytes, damage.offset, damage.value);
    std::string error;
    EXPECT_FALSE(exports(bytes, "run_code", &error)) << damage.what;
    EXPECT_NE(error.find(damage.error), std::string::npos)
        << damage.what << " gave: " << error;
  }
}

TEST(ExportsFunction, RefusesAnExportWithoutAnAddress) {
  PeOptions options;
  options.exports = {"run_code"};
  BuiltPe pe = build_pe(options);
  // The functions array RVA is read from the directory. It is turned into a file offset through
  // the section's RVA and file offset, which assumes the array lies in that one section, and its
  // first entry is then set to zero.
  const uint32_t functions_rva = ByteView(pe.bytes.data(), pe.bytes.size())
                                     .u32le(pe.export_directory_offset + 28)
                                     .value();
  put_u32(pe.bytes, pe.section_offset + (functions_rva - pe.section_rva), 0);
  std::string error;
  EXPECT_FALSE(exports(pe.bytes, "run_code", &error));
  EXPECT_NE(error.find("no address"), std::string::npos) << error;
}

}  // namespace
}  // namespace onefile
