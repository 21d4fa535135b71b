/*
 * Tests PeImage::parse and its RVA mapping on images from build_pe and on patched or cut copies.
 * They cover header fields, telling a DLL from an executable, refusing non-PE32+ input, every
 * truncation, stored-byte bounds and string termination.
 */
#include "pe_image.h"

#include <gtest/gtest.h>

#include "test_support/pe_builder.h"

namespace onefile {
namespace {

using test_support::build_pe;
using test_support::BuiltPe;
using test_support::PeOptions;
using test_support::put_u16;
using test_support::put_u32;

// Views the vector's bytes, so the vector must outlive the view.
ByteView view_of(const std::vector<uint8_t>& bytes) {
  return ByteView(bytes.data(), bytes.size());
}

TEST(PeImage, ReadsTheHeadersOfADll) {
  PeOptions options;
  options.exports = {"run_code"};
  const BuiltPe pe = build_pe(options);
  std::string error;
  const std::optional<PeImage> image =
      PeImage::parse(view_of(pe.bytes), &error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->machine(), kMachineAmd64);
  EXPECT_TRUE(image->is_dll());
  // The expected RVA is found from the export directory's file offset through the section's
  // file-to-RVA shift.
  EXPECT_EQ(image->directory(kExportDirectory).rva,
            pe.section_rva + (pe.export_directory_offset - pe.section_offset));
  EXPECT_EQ(image->directory(kResourceDirectory).rva, 0u);
  // An index past the parsed directories yields an empty one rather than failing.
  EXPECT_EQ(image->directory(99).rva, 0u);
}

TEST(PeImage, TellsAnExecutableFromADll) {
  PeOptions options;
  options.dll = false;
  std::string error;
  const BuiltPe pe = build_pe(options);
  const std::optional<PeImage> image =
      PeImage::parse(view_of(pe.bytes), &error);
  ASSERT_TRUE(image) << error;
  EXPECT_FALSE(image->is_dll());
}

TEST(PeImage, RefusesWhatIsNotAPe32PlusImage) {
  const BuiltPe good = build_pe(PeOptions());
  // Built images put the new header at 0x40; the optional header follows after the 4-byte
  // signature and the 20-byte file header.
  const size_t new_header = 0x40;
  const size_t optional_header = new_header + 24;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"empty", {}, "no \"MZ\""},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "no \"MZ\""},
      {"MZ only", {'M', 'Z'}, "no PE signature"},
      {"new header past the end",
       [&] {
         auto b = good.bytes;
         // The new header's offset points near 2^32, past the end of the file.
         put_u32(b, 0x3C, 0xFFFFFFF0u);
         return b;
       }(),
       "no PE signature"},
      {"bad signature",
       [&] {
         auto b = good.bytes;
         b[new_header] = 'X';
         return b;
       }(),
       "no PE signature"},
      {"PE32 magic",
       [&] {
         auto b = good.bytes;
         put_u16(b, optional_header, 0x10B);
         return b;
       }(),
       "0x10B is not PE32+"},
      {"optional header too small",
       [&] {
         auto b = good.bytes;
         // SizeOfOptionalHeader, at file header offset 16, set below the 112 fixed bytes.
         put_u16(b, new_header + 20, 100);
         return b;
       }(),
       "optional header"},
      {"section table past the end",
       [&] {
         auto b = good.bytes;
         // The section count, at file header offset 2, set so that the table cannot fit.
         put_u16(b, new_header + 6, 0xFFFF);
         return b;
       }(),
       "section table"},
  };
  for (const auto& test : cases) {
    std::string error;
    EXPECT_FALSE(PeImage::parse(view_of(test.bytes), &error)) << test.what;
    EXPECT_NE(error.find(test.error), std::string::npos)
        << test.what << " gave: " << error;
  }
}

// Every prefix of a full image must either fail to parse or never map the section's RVA to a byte
// at or past the cut.
TEST(PeImage, SurvivesEveryTruncation) {
  PeOptions options;
  options.exports = {"run_code"};
  options.resources = {{10, 27, "archive"}};
  const BuiltPe pe = build_pe(options);
  for (size_t length = 0; length < pe.bytes.size(); length++) {
    const std::vector<uint8_t> cut(pe.bytes.begin(), pe.bytes.begin() + length);
    std::string error;
    const std::optional<PeImage> image = PeImage::parse(view_of(cut), &error);
    if (!image) continue;
    // The section's data is cut: nothing past the end may be mapped.
    const std::optional<uint64_t> offset =
        image->file_offset(pe.section_rva, 1);
    if (offset) {
      EXPECT_LT(*offset, length);
    }
  }
}

TEST(PeImage, MapsAddressesOnlyToStoredBytes) {
  const BuiltPe pe = build_pe(PeOptions());
  std::string error;
  const std::optional<PeImage> image =
      PeImage::parse(view_of(pe.bytes), &error);
  ASSERT_TRUE(image) << error;
  const uint32_t rva = pe.section_rva;
  // Offsets inside the section keep their distance from its start.
  EXPECT_EQ(image->file_offset(rva, 4), pe.section_offset);
  EXPECT_EQ(image->file_offset(rva + 0x10, 4), pe.section_offset + 0x10);
  // Headers map to themselves.
  EXPECT_EQ(image->file_offset(0x3C, 4), 0x3Cu);
  // Between the headers and the section, and past the section's size.
  EXPECT_FALSE(image->file_offset(0x800, 1));
  EXPECT_FALSE(image->file_offset(rva + 0x40, 1));
  // A range that starts inside and runs past the stored bytes.
  EXPECT_FALSE(image->file_offset(rva + 0x3C, 8));
  // The length exceeds any stored run, and the rva lies in neither the headers nor any section.
  EXPECT_FALSE(image->file_offset(rva, UINT64_MAX));
  EXPECT_FALSE(image->file_offset(UINT64_MAX, 1));
}

TEST(PeImage, ReadsStringsThatEndInsideTheSection) {
  PeOptions options;
  options.exports = {"run_code"};
  BuiltPe pe = build_pe(options);
  std::string error;
  const std::optional<PeImage> image =
      PeImage::parse(view_of(pe.bytes), &error);
  ASSERT_TRUE(image) << error;
  // The export directory's Name field leads to "module.dll".
  const uint32_t name_rva =
      *view_of(pe.bytes).u32le(pe.export_directory_offset + 12);
  EXPECT_EQ(image->string_at_rva(name_rva, 100), "module.dll");
  // "module.dll" has 10 characters, more than the 5 allowed, so no terminator is found in range.
  EXPECT_FALSE(image->string_at_rva(name_rva, 5));  // longer than allowed
  // The section's stored bytes end without a terminator.
  std::vector<uint8_t> unterminated = pe.bytes;
  // Every byte from the section's start to the end of the file is overwritten, leaving no NUL to
  // end a string.
  std::fill(unterminated.begin() + pe.section_offset, unterminated.end(), 'x');
  const std::optional<PeImage> filled =
      PeImage::parse(view_of(unterminated), &error);
  ASSERT_TRUE(filled) << error;
  // Even a generous limit cannot find a terminator beyond the stored bytes.
  EXPECT_FALSE(filled->string_at_rva(pe.section_rva, 1 << 20));
}

}  // namespace
}  // namespace onefile
