/*
 * Checks that read_whole_file returns every byte, including NUL and high bytes, and that its
 * failures carry the expected reasons.
 */
#include "file_io.h"

#include <gtest/gtest.h>

#include "test_support/temp_folder.h"

namespace onefile {
namespace {

TEST(ReadWholeFile, ReadsEveryByte) {
  test_support::TempFolder folder;
  // The length is given so the embedded NUL does not end the string early.
  const std::string content("bytes\0and\xFF more", 15);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(read_whole_file(folder.write("f.bin", content), &bytes, &error))
      << error;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
  ASSERT_TRUE(read_whole_file(folder.write("empty", ""), &bytes, &error));
  EXPECT_TRUE(bytes.empty());
}

TEST(ReadWholeFile, SaysWhyItCannotRead) {
  test_support::TempFolder folder;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(read_whole_file(folder.path() / "missing", &bytes, &error));
  // The text after the colon is the C library's message for a missing file.
  EXPECT_EQ(error, "cannot be opened: No such file or directory");
  EXPECT_FALSE(read_whole_file(folder.path(), &bytes, &error));
  EXPECT_EQ(error, "is a folder");
}

}  // namespace
}  // namespace onefile
