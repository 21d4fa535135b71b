/*
 * Tests that encode_version_info and parse_version_info agree, and that the written bytes follow
 * the block layout at offsets worked out by hand. Also tests that set replaces and adds while
 * value misses cleanly, that broken resources fail with the expected reason, and the limits of the
 * version number parser.
 */
#include "version_info.h"

#include <gtest/gtest.h>

namespace onefile {
namespace {

VersionInfo sample() {
  VersionInfo info;
  info.file_version = {1, 4, 0, 7};
  info.product_version = {1, 4, 0, 0};
  // The values include a non-ASCII letter, an empty value and an odd number of units ("abc" plus
  // its terminator is 8 bytes, "xy" is 6), so both aligned and unaligned value ends are read back.
  info.strings = {{u"CompanyName", u"Example Ltd"},
                  {u"ProductName", u"My\u00C4pp"},
                  {u"Empty", u""},
                  {u"OddLength", u"abc"}};
  return info;
}

ByteView view(const std::vector<uint8_t>& bytes) {
  return ByteView(bytes.data(), bytes.size());
}

TEST(VersionInfo, ReadsBackWhatItWrites) {
  const VersionInfo info = sample();
  const std::vector<uint8_t> bytes = encode_version_info(info);
  std::string error;
  const std::optional<VersionInfo> read =
      parse_version_info(view(bytes), &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->file_version, info.file_version);
  EXPECT_EQ(read->product_version, info.product_version);
  EXPECT_EQ(read->strings, info.strings);
  EXPECT_EQ(read->table_key, u"040904B0");
  EXPECT_EQ(read->translations, std::vector<uint32_t>{0x04B00409});
  EXPECT_EQ(read->os, 0x40004u);
  EXPECT_EQ(read->type, 1u);
}

// The layout: each block's length ends at its last byte, children start on
// four bytes, string values count their units with the terminator.
TEST(VersionInfo, LaysOutBlocksAsTheResourceCompilerDoes) {
  VersionInfo info;
  info.strings = {{u"A", u"xy"}};
  const std::vector<uint8_t> bytes = encode_version_info(info);
  const ByteView v = view(bytes);
  // The root's length equals the whole buffer, since no padding follows the last block.
  EXPECT_EQ(*v.u16le(0), bytes.size());
  EXPECT_EQ(*v.u16le(2), 52);  // the fixed information
  // The fixed information starts at 40: a 6-byte header and 32 bytes of key and terminator, padded
  // from 38.
  EXPECT_EQ(*v.u32le(40), 0xFEEF04BDu);
  // StringFileInfo at 92: 6 + 30 bytes of key, so its table at 128, and the
  // table's key of 18 bytes puts its first string at 152.
  EXPECT_EQ(*v.u16le(92 + 4), 1);
  EXPECT_EQ(*v.u16le(152 + 2), 3);  // "xy" and its terminator
  // 6 + 4 bytes of key, 2 of padding, then the value's 6: 18.
  EXPECT_EQ(*v.u16le(152), 18);
  // The first string sits 24 bytes into the table and is its only child, so the table ends right
  // at that string's 18 bytes.
  EXPECT_EQ(*v.u16le(128), 152 - 128 + 18);
}

TEST(VersionInfo, SetReplacesOrAdds) {
  VersionInfo info = sample();
  info.set(u"CompanyName", u"Other");
  info.set(u"New", u"value");
  EXPECT_EQ(info.value(u"CompanyName"), u"Other");
  EXPECT_EQ(info.strings.back(),
            (std::pair<std::u16string, std::u16string>{u"New", u"value"}));
  EXPECT_EQ(info.value(u"Missing"), u"");
}

TEST(VersionInfo, RefusesWhatIsNotAVersionResource) {
  const std::vector<uint8_t> good = encode_version_info(sample());
  // Empty input fails on the first header read. The 60-byte prefix keeps the root's full length,
  // which then runs past the buffer's end.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"empty", {}, "a block is cut short"},
      {"cut short",
       {good.begin(), good.begin() + 60},
       "a block's length runs past its parent"},
      {"other key",
       [&] {
         std::vector<uint8_t> b = good;
         // Byte 6 is the first unit of the root's key.
         b[6] = 'X';
         return b;
       }(),
       "no VS_VERSION_INFO key"},
      {"no signature",
       [&] {
         std::vector<uint8_t> b = good;
         // Byte 40 is the low byte of the signature.
         b[40] = 0;
         return b;
       }(),
       "no signature"},
      {"child longer than its parent",
       [&] {
         std::vector<uint8_t> b = good;
         // Gives StringFileInfo a length of 0x7FFF, far beyond the root's end.
         b[92] = 0xFF;
         b[93] = 0x7F;
         return b;
       }(),
       "runs past its parent"},
  };
  for (const auto& test : cases) {
    std::string error;
    EXPECT_FALSE(parse_version_info(view(test.bytes), &error)) << test.what;
    EXPECT_NE(error.find(test.error), std::string::npos)
        << test.what << ": " << error;
  }
}

TEST(VersionNumber, TakesFourNumbersOfAtMost65535) {
  EXPECT_EQ(parse_version_number("1.4.0.0"), (VersionNumber{1, 4, 0, 0}));
  EXPECT_EQ(parse_version_number("65535.0.10.9"),
            (VersionNumber{65535, 0, 10, 9}));
  for (const char* wrong :
       {"", "1.4.0", "1.4.0.0.0", "1..0.0", "1.4.0.65536", "1.4.0.x",
        "-1.0.0.0", " 1.0.0.0", "1.0.0.0 ", "000001.0.0.0"}) {
    // These cover missing and extra parts, an empty part, 65536, a letter, a sign, spaces at
    // either end and a six-digit part.
    EXPECT_FALSE(parse_version_number(wrong)) << wrong;
  }
  EXPECT_EQ(version_text({2, 2, 2, 0}), "2.2.2.0");
}

}  // namespace
}  // namespace onefile
