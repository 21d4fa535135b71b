#include "pe_checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

namespace onefile {
namespace {

uint32_t checksum_of(const std::vector<uint8_t>& bytes) {
  PeChecksum checksum;
  checksum.add(bytes.data(), bytes.size());
  return checksum.value();
}

// Sums worked out by hand: the 16-bit words folded, plus the length.
TEST(PeChecksum, SumsWordsWithEndAroundCarryPlusTheLength) {
  const struct {
    std::vector<uint8_t> bytes;
    uint32_t expected;
  } cases[] = {
      {{}, 0},
      {{0x01, 0x02, 0x03}, 0x0201 + 0x0003 + 3},
      // 0xFFFF + 0x0002 carries: 0x10001 folds to 0x0002.
      {{0xFF, 0xFF, 0x02, 0x00}, 0x0002 + 4},
      // Words that add up to 0xFFFF stay 0xFFFF, never fold to 0.
      {{0x00, 0xFF, 0xFF, 0x00}, 0xFFFF + 4},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(checksum_of(test.bytes), test.expected);
  }
}

// The same bytes in pieces of any size, odd offsets included, sum the same.
TEST(PeChecksum, DoesNotDependOnHowTheBytesArePieced) {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(100003);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  const uint32_t whole = checksum_of(bytes);
  for (size_t piece : {1, 2, 3, 5, 4096, 65537}) {
    PeChecksum checksum;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      checksum.add(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(checksum.value(), whole) << piece;
  }
}

TEST(ChecksummingBuffer, PassesEverythingOnAndSumsIt) {
  std::ostringstream target;
  ChecksummingBuffer buffer(target.rdbuf());
  std::ostream out(&buffer);
  out << 'a';
  out.write("bcd", 3);
  out.flush();
  EXPECT_EQ(target.str(), "abcd");
  EXPECT_EQ(buffer.checksum().length(), 4u);
  EXPECT_EQ(buffer.checksum().value(), checksum_of({'a', 'b', 'c', 'd'}));
}

}  // namespace
}  // namespace onefile
