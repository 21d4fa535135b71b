/*
 * Builds a two-image .ico file by hand and checks that parsing, encoding a group and reading its
 * ids agree with that layout. It also checks that damaged files are refused with the right reason.
 */
#include "icons.h"

#include <gtest/gtest.h>

namespace onefile {
namespace {

void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// An .ico file of two images: 16x16 at 32 bits, and a 256-pixel PNG.
std::string icon_file() {
  std::string file;
  put16(file, 0);
  put16(file, 1);
  put16(file, 2);
  const std::string first = "BITMAP-16";
  const std::string second = "\x89PNG-256";
  // The images start after the 6-byte header and two 16-byte entries, at 38. The 9-byte first
  // image ends at 47, where the 8-byte second one begins.
  const uint32_t data = 6 + 2 * 16;
  for (int i = 0; i < 2; i++) {
    // Width and height 0 for the second image stand for 256.
    file += static_cast<char>(i == 0 ? 16 : 0);
    file += static_cast<char>(i == 0 ? 16 : 0);
    file += '\0';
    file += '\0';
    put16(file, 1);
    put16(file, 32);
    put32(file, static_cast<uint32_t>(i == 0 ? first.size() : second.size()));
    put32(file, i == 0 ? data : data + static_cast<uint32_t>(first.size()));
  }
  return file + first + second;
}

ByteView view(const std::string& bytes) {
  return ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(IconFile, ReadsEveryImage) {
  const std::string file = icon_file();
  std::string error;
  const std::optional<std::vector<IconImage>> images =
      parse_icon_file(view(file), &error);
  ASSERT_TRUE(images) << error;
  ASSERT_EQ(images->size(), 2u);
  EXPECT_EQ((*images)[0].width, 16);
  EXPECT_EQ((*images)[0].bit_count, 32);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>((*images)[0].bytes.data()),
                  (*images)[0].bytes.size()),
      "BITMAP-16");
  EXPECT_EQ((*images)[1].width, 0);
  EXPECT_EQ((*images)[1].bytes.size(), 8u);
}

TEST(IconFile, RefusesWhatIsNotOne) {
  std::string no_images = icon_file().substr(0, 6);
  // Byte 4 is the low byte of the image count, and its high byte is already 0.
  no_images[4] = 0;
  // Twenty bytes fall short of the 38 that two entries need. Dropping the last byte leaves the
  // second image, which ends at 55, one byte past the 54-byte file.
  const struct {
    std::string bytes;
    const char* error;
  } cases[] = {
      {"BM not an icon", "is not an icon file"},
      {"", "is not an icon file"},
      {no_images, "without images"},
      {icon_file().substr(0, 20), "cut short in its list of images"},
      {icon_file().substr(0, icon_file().size() - 1),
       "image 2 lies outside the file"},
  };
  for (const auto& test : cases) {
    std::string error;
    EXPECT_FALSE(parse_icon_file(view(test.bytes), &error)) << test.error;
    EXPECT_NE(error.find(test.error), std::string::npos) << error;
  }
}

TEST(IconGroup, ListsTheImagesUnderTheirIds) {
  const std::string file = icon_file();
  std::string error;
  const std::vector<IconImage> images = *parse_icon_file(view(file), &error);
  const std::vector<uint8_t> group = encode_icon_group(images, {3, 7});
  // A 6-byte header plus two 14-byte entries gives 34 bytes.
  ASSERT_EQ(group.size(), 6u + 2 * 14);
  const ByteView v(group.data(), group.size());
  EXPECT_EQ(*v.u16le(4), 2);
  EXPECT_EQ(*v.u8(6), 16);         // width of the first
  // The first entry's size field holds 9, the length of "BITMAP-16".
  EXPECT_EQ(*v.u32le(6 + 8), 9u);  // its size
  EXPECT_EQ(icon_group_ids(v), (std::vector<uint16_t>{3, 7}));
  // Twenty bytes still hold the first id, at 18, but not the second, at 32, so the group reads as
  // damaged.
  EXPECT_FALSE(icon_group_ids(v.sub(0, 20).value()));
}

}  // namespace
}  // namespace onefile
