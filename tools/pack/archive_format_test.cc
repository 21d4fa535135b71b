/*
 * Checks the encoder byte for byte against a fixed worked example, and checks its little-endian
 * and surrogate-pair output.
 */
#include "archive_format.h"

#include <gtest/gtest.h>

namespace onefile {
namespace {

TEST(ArchiveFormat, EncodesTheWorkedExampleExactly) {
  std::string archive(kArchiveHeader, sizeof kArchiveHeader);
  archive += encode_entry_head(u"m.dll", 4);
  archive += "DATA";
  // Header 3, name and terminator 12, size 8, data 4: the entries end at 27.
  ASSERT_EQ(archive.size(), 27u);
  archive += encode_archive_end(archive.size());
  const std::string expected(
      "QZX"
      "m\0.\0d\0l\0l\0\0\0"  // name and terminator, offset 3
      "\x04\0\0\0\0\0\0\0"   // size, offset 15
      "DATA"                 // data, offset 23
      "\0\0"                 // end marker, offset 27
      "\0"                   // trailer, offset 29
      "\x1E\0\0\0\0\0\0\0",  // 30: its own offset
      38);
  EXPECT_EQ(archive, expected);
}

TEST(ArchiveFormat, WritesLittleEndianAndSurrogatePairs) {
  std::string bytes;
  append_u16le(bytes, 0xABCD);
  append_u64le(bytes, 0x0102030405060708ull);
  EXPECT_EQ(bytes, std::string("\xCD\xAB\x08\x07\x06\x05\x04\x03\x02\x01"));
  // U+1F600 is written as its two surrogate units, each low byte first, followed by the terminator
  // and the size 0x100.
  EXPECT_EQ(encode_entry_head(u"\U0001F600", 0x100),
            std::string("\x3D\xD8\x00\xDE\0\0\0\x01\0\0\0\0\0\0", 14));
}

}  // namespace
}  // namespace onefile
