/*
 * Tests for reading a PE resource tree into a flat list, laying such a list out as a new resource
 * section, and ordering resource keys. Images come from build_pe, and some tests damage one field
 * at an offset that BuiltPe reports. Each test builds its image, parses it with read_into and
 * compares the result through described, which turns each resource into one line of text. The
 * round-trip test reads resources from one image, lays them out, appends the layout to a second
 * image and reads them back.
 */
#include "resource_tree.h"

#include <gtest/gtest.h>

#include "archive_format.h"
#include "pe_resources.h"
#include "test_support/pe_builder.h"

namespace onefile {
namespace {

using test_support::build_pe;
using test_support::BuiltPe;
using test_support::PeOptions;
using test_support::put_u32;

// Copies the bytes into a string so that resource contents compare as text in expectations.
std::string text_of(ByteView bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Keeps the file bytes together with what is parsed from them, because the image is parsed from a
// view into the `file` vector of the same object.
struct Read {
  explicit Read(std::vector<uint8_t> bytes) : file(std::move(bytes)) {}
  std::vector<uint8_t> file;
  std::optional<PeImage> image;
  std::optional<std::vector<Resource>> resources;
  std::string error;
};

// ASSERT_TRUE inside this helper returns only from the helper, so a failed parse leaves
// `resources` empty and the caller's own ASSERT_TRUE stops the test.
void read_into(Read& read) {
  read.image =
      PeImage::parse(ByteView(read.file.data(), read.file.size()), &read.error);
  ASSERT_TRUE(read.image) << read.error;
  // On failure `resources` stays nullopt and `error` holds the reason, which
  // RefusesDamagedDirectories matches by substring.
  read.resources = read_resources(*read.image, &read.error);
}

// "type/name/language=bytes" for each resource, in the list's order.
std::vector<std::string> described(const std::vector<Resource>& resources) {
  std::vector<std::string> lines;
  for (const Resource& r : resources) {
    // The language prints in decimal, so 0x409 shows as 1033 and 0x407 as 1031.
    lines.push_back(r.type.describe() + "/" + r.name.describe() + "/" +
                    std::to_string(r.language) + "=" + text_of(r.bytes()));
  }
  return lines;
}

// Types 10, 3 and 16 are given out of order, the numbered entry comes before the named ones, and
// icon two comes before icon one, so a reader that returns them sorted shows it follows the tree
// and not this list; unset languages default to 0x409.
PeOptions mixed_resources() {
  PeOptions options;
  options.dll = false;
  options.resources = {
      {10, 27, "archive"},
      {10, 0, "marker", u"ONEFILE_LAUNCHER"},
      {10, 0, "named too", u"ALPHA"},
      {3, 2, "icon two"},
      {3, 1, "icon one"},
      {16, 1, "version 407", u"", 0x407},
      {16, 1, "version 409"},
  };
  return options;
}

TEST(ReadResources, ReadsEveryResourceInDirectoryOrder) {
  Read read(build_pe(mixed_resources()).bytes);
  read_into(read);
  ASSERT_TRUE(read.resources) << read.error;
  // Types rise 3, 10, 16; within type 10 the named entries come first by name, then id 27; under
  // 16/1 the two languages follow in the order the builder wrote them.
  EXPECT_EQ(described(*read.resources),
            (std::vector<std::string>{
                "3/1/1033=icon one", "3/2/1033=icon two",
                "10/\"ALPHA\"/1033=named too",
                "10/\"ONEFILE_LAUNCHER\"/1033=marker", "10/27/1033=archive",
                "16/1/1031=version 407", "16/1/1033=version 409"}));
}

TEST(ReadResources, GivesAnEmptyListForAnImageWithoutResources) {
  // With no resources the builder leaves data directory 2 at zero, and reading must give an empty
  // list, not a failure.
  Read read(build_pe(PeOptions{}).bytes);
  read_into(read);
  ASSERT_TRUE(read.resources);
  EXPECT_TRUE(read.resources->empty());
}

TEST(ReadResources, RefusesDamagedDirectories) {
  const struct {
    const char* what;
    std::function<void(BuiltPe&)> damage;
    const char* error;
  } cases[] = {
      {"root outside the file",
       [](BuiltPe& pe) {
         // Data directories begin 112 bytes into the PE32+ optional header, 8 bytes each, so +16
         // is the RVA of directory 2, the resource tree.
         put_u32(pe.bytes, pe.optional_header_offset + 112 + 16, 0x7FFFFFF0);
       },
       "a directory lies outside the file"},
      {"data entry pointing outside",
       [](BuiltPe& pe) {
         // A data entry's first field is the RVA of its bytes.
         put_u32(pe.bytes, pe.last_data_entry_offset, 0x7FFF0000);
       },
       "outside the file's stored bytes"},
      {"type entry leading to data",
       [](BuiltPe& pe) {
         // Root header (16 bytes), then the first type entry; +4 is its offset field, and 0x100
         // has no high bit, so it names a data entry instead of a subdirectory.
         put_u32(pe.bytes, pe.resource_directory_offset + 16 + 4, 0x100);
       },
       "an entry of resource type or name leads to data"},
      {"too many entries",
       [](BuiltPe& pe) {
         // Offset 14 of a directory header counts its numbered entries; 0xFFFF entries of 8 bytes
         // each run far past the file.
         test_support::put_u16(pe.bytes, pe.resource_directory_offset + 14,
                               0xFFFF);
       },
       "a directory's entries lie outside the file"},
  };
  for (const auto& test : cases) {
    // Each case starts from a fresh image so that one damage does not mask another.
    BuiltPe pe = build_pe(mixed_resources());
    test.damage(pe);
    Read read(pe.bytes);
    read_into(read);
    EXPECT_FALSE(read.resources) << test.what;
    EXPECT_NE(read.error.find(test.error), std::string::npos)
        << test.what << ": " << read.error;
  }
}

// The section laid out reads back as the same resources; the system's
// lookup (as find_resource does it) finds each one.
TEST(LayOutResources, ReadsBackAsTheSameResources) {
  Read original(build_pe(mixed_resources()).bytes);
  read_into(original);
  ASSERT_TRUE(original.resources) << original.error;
  // The section appended to the builder's one section, the resource
  // directory pointing at it.
  PeOptions holder;
  // Without resources, this image gets a single section whose raw data ends the file.
  holder.dll = false;
  BuiltPe pe = build_pe(holder);
  // The RVA of the first byte past the section, e.g. with default 0x200 alignment and 0x40 bytes
  // of filler: section at file offset 0x200, file size 0x400, so 0x1000 + 0x200 = 0x1200.
  const uint32_t rva = static_cast<uint32_t>(
      pe.section_rva + (pe.bytes.size() - pe.section_offset));
  const ResourceSection section = lay_out_resources(*original.resources, rva);
  // Nothing is streamed here, so the whole section is the head.
  EXPECT_EQ(section.size, section.head.size());
  pe.bytes.insert(pe.bytes.end(), section.head.begin(), section.head.end());
  const uint32_t extent =
      static_cast<uint32_t>(pe.bytes.size() - pe.section_offset);
  // VirtualSize, then SizeOfRawData at +16, are grown to the new extent so that RVAs in the
  // appended bytes map into the section.
  put_u32(pe.bytes, pe.section_table_offset + 8, extent);
  put_u32(pe.bytes, pe.section_table_offset + 16, extent);
  // Points directory 2 at the appended tree, with its size as the next field.
  put_u32(pe.bytes, pe.optional_header_offset + 112 + 16, rva);
  put_u32(pe.bytes, pe.optional_header_offset + 112 + 20,
          static_cast<uint32_t>(section.size));
  Read again(pe.bytes);
  read_into(again);
  ASSERT_TRUE(again.resources) << again.error;
  EXPECT_EQ(described(*again.resources), described(*original.resources));
  std::string error;
  const std::optional<FoundResource> archive =
      find_resource(*again.image, 10, 27, &error);
  ASSERT_TRUE(archive) << error;
  EXPECT_EQ(text_of(archive->bytes), "archive");
}

TEST(LayOutResources, PutsTheStreamedResourceLastAndLeavesItsBytesOut) {
  Resource small;
  small.type = ResourceKey::number(16);
  small.name = ResourceKey::number(1);
  small.set_bytes({1, 2, 3});
  Resource streamed;
  // Given first, this resource still has to end up last.
  streamed.type = ResourceKey::number(3);  // sorts before the small one
  streamed.name = ResourceKey::number(1);
  streamed.streamed_size = 1000;
  const ResourceSection section = lay_out_resources({small, streamed}, 0x9000);
  // The streamed resource's bytes are not in the head; they are expected to start right where it
  // ends and fill the 1000 bytes that follow.
  EXPECT_EQ(section.head.size(), section.streamed_offset);
  EXPECT_EQ(section.size, section.streamed_offset + 1000);
  // The streamed data starts on an 8-byte boundary, like other resource data.
  EXPECT_EQ(section.streamed_offset % 8, 0u);
  // The small resource's bytes lie before the streamed data, in the head.
  const std::vector<uint8_t> expected{1, 2, 3};
  EXPECT_NE(std::search(section.head.begin(), section.head.end(),
                        expected.begin(), expected.end()),
            section.head.end());
}

TEST(LayOutResources, KeepsTheFirstOfTwoResourcesWithOneKey) {
  Resource first;
  first.type = ResourceKey::number(10);
  first.name = ResourceKey::number(27);
  first.set_bytes({'a'});
  Resource second = first;
  second.set_bytes({'b'});
  // Both resources have type 10, name 27 and the default language, so only one may survive.
  const ResourceSection section = lay_out_resources({first, second}, 0x1000);
  // The type, name and language directories of one entry each, one data
  // entry and one byte of data.
  EXPECT_EQ(section.size, 3 * (16 + 8) + 16 + 1);
  // The data byte ends the section, so this shows which of the two resources was kept.
  EXPECT_EQ(section.head.back(), 'a');
}

TEST(ResourceKey, OrdersNamesBeforeNumbers) {
  // Any name sorts before any number, even "Z" before 1.
  EXPECT_TRUE(ResourceKey::named(u"Z") < ResourceKey::number(1));
  EXPECT_TRUE(ResourceKey::named(u"A") < ResourceKey::named(u"B"));
  // Numbers compare by value, so 3 comes before 14 although "14" would sort first as text.
  EXPECT_TRUE(ResourceKey::number(3) < ResourceKey::number(14));
  EXPECT_FALSE(ResourceKey::number(1) < ResourceKey::named(u"Z"));
  // A number and a name never compare equal, not even id 0 and the empty name.
  EXPECT_NE(ResourceKey::number(0), ResourceKey::named(u""));
}

}  // namespace
}  // namespace onefile
