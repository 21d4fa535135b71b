/*
 * Tests find_resource against images from the test-support PE builder. It covers a lookup by type
 * and id, the three ways a resource is missing with their exact messages, and images whose bytes
 * are changed after building. Those changes make the data entry or a directory point outside the
 * file. Every case parses headers through `find`, which fails the test on a header error instead
 * of returning it.
 */
#include "pe_resources.h"

#include <gtest/gtest.h>

#include "test_support/pe_builder.h"

namespace onefile {
namespace {

using test_support::build_pe;
using test_support::BuiltPe;
using test_support::PeOptions;
using test_support::put_u32;

// Parses the headers and then looks up the resource, sharing one error string so the caller sees
// the lookup's reason.
std::optional<FoundResource> find(const std::vector<uint8_t>& bytes,
                                  uint32_t type, uint32_t id,
                                  std::string* error) {
  const std::optional<PeImage> image =
      PeImage::parse(ByteView(bytes.data(), bytes.size()), error);
  if (!image) {
    ADD_FAILURE() << "headers: " << *error;
    return std::nullopt;
  }
  return find_resource(*image, type, id, error);
}

std::string text_of(ByteView bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Type 10 holds several consecutive ids, so a lookup of 27 must pick it from among its neighbours.
PeOptions executable_options() {
  PeOptions options;
  options.dll = false;
  options.named_resource_type = true;
  options.resources = {{3, 1, "icon"},
                       {10, 26, "twenty-six"},
                       {10, 27, "twenty-seven"},
                       {10, 28, "twenty-eight"}};
  return options;
}

TEST(FindResource, FindsTheResourceByTypeAndId) {
  const BuiltPe pe = build_pe(executable_options());
  std::string error;
  const std::optional<FoundResource> found = find(pe.bytes, 10, 27, &error);
  ASSERT_TRUE(found) << error;
  EXPECT_EQ(text_of(found->bytes), "twenty-seven");
  // The returned view must start exactly at the file start plus the reported file offset.
  EXPECT_EQ(found->bytes.data(), pe.bytes.data() + found->file_offset);
  const std::optional<FoundResource> other = find(pe.bytes, 3, 1, &error);
  ASSERT_TRUE(other) << error;
  EXPECT_EQ(text_of(other->bytes), "icon");
}

TEST(FindResource, SaysWhenTheResourceIsMissing) {
  const BuiltPe pe = build_pe(executable_options());
  std::string error;
  EXPECT_FALSE(find(pe.bytes, 10, 29, &error));
  EXPECT_EQ(error, "has no resource type 10 id 29");
  EXPECT_FALSE(find(pe.bytes, 5, 27, &error));
  EXPECT_EQ(error, "has no resource type 5 id 27");
  // Default options produce no resource directory, which gives the distinct "has no resources"
  // message.
  EXPECT_FALSE(find(build_pe(PeOptions()).bytes, 10, 27, &error));
  EXPECT_EQ(error, "has no resources");
}

TEST(FindResource, RefusesDataOutsideTheFile) {
  PeOptions options;
  options.resources = {{10, 27, "archive"}};
  const BuiltPe pe = build_pe(options);
  // The file offset of the data entry; its RVA is at +0 and its size at +4, the two fields
  // find_resource reads.
  const size_t entry = pe.last_data_entry_offset;
  const struct {
    const char* what;
    size_t offset;
    uint32_t value;
  } damages[] = {
      {"data address far away", entry, 0x7FFFFFF0u},
      {"size past the section", entry + 4, 0x10000},
      {"size of 4 GiB", entry + 4, 0xFFFFFFFFu},
  };
  // Each damage is applied to a fresh copy, so only one field is wrong per case.
  for (const auto& damage : damages) {
    std::vector<uint8_t> bytes = pe.bytes;
    put_u32(bytes, damage.offset, damage.value);
    std::string error;
    EXPECT_FALSE(find(bytes, 10, 27, &error)) << damage.what;
    EXPECT_NE(error.find("outside the file's stored bytes"), std::string::npos)
        << damage.what << " gave: " << error;
  }
}

TEST(FindResource, RefusesABrokenTree) {
  PeOptions options;
  options.resources = {{10, 27, "archive"}};
  const BuiltPe pe = build_pe(options);
  const size_t root = pe.resource_directory_offset;
  // The type entry's subdirectory offset points far out, or to a data entry
  // where a directory belongs.
  for (uint32_t damaged : {0xFFFFFFF0u, 0x80FFFFF0u, 0x00000000u}) {
    std::vector<uint8_t> bytes = pe.bytes;
    // Root plus 16 is the first entry after the header, and plus 4 is its offset field. The first
    // two values keep the subdirectory bit and point far away. Zero clears the bit, so the type
    // entry leads to data and the resource counts as missing.
    put_u32(bytes, root + 16 + 4, damaged);
    std::string error;
    EXPECT_FALSE(find(bytes, 10, 27, &error)) << std::hex << damaged;
  }
  // Entry counts far beyond the section.
  std::vector<uint8_t> bytes = pe.bytes;
  // The numbered count at header offset 14 becomes 65535, which needs 65535 times 8 bytes of
  // entries, more than the section holds.
  test_support::put_u16(bytes, root + 14, 0xFFFF);
  std::string error;
  EXPECT_FALSE(find(bytes, 10, 27, &error));
}

}  // namespace
}  // namespace onefile
