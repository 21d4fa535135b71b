/*
 * Checks the content key: single-bit changes in short inputs give distinct keys, length and word
 * order count, a change deep in a large input shows, the text form round-trips and refuses
 * malformed text, and hashing in pieces matches hashing the whole.
 */
#include "common/content_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

ContentKey key_of(const std::vector<uint8_t>& bytes) {
  return content_key_of(bytes.data(), bytes.size());
}

bool operator==(ContentKey a, ContentKey b) {
  return a.high == b.high && a.low == b.low;
}

std::vector<uint8_t> sample(size_t length) {
  std::vector<uint8_t> bytes(length);
  // 37 is odd, so any 256 consecutive bytes are all different: 11, 48, 85 and so on.
  for (size_t i = 0; i < length; i++) bytes[i] = (uint8_t)(i * 37 + 11);
  return bytes;
}

}  // namespace

// Every length around the stripe and word boundaries, every byte changed in
// turn: each change gives a key of its own, and no two of them meet.
TEST(ContentKey, AnyChangedByteGivesAnotherKey) {
  // With 64-byte stripes and 8-byte words, these lengths cover an empty input, a tail alone, a
  // full stripe with nothing pending, and a stripe plus 36 pending bytes.
  for (size_t length = 0; length <= 100; length++) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> bytes = sample(length);
    std::set<std::pair<uint64_t, uint64_t>> seen;
    ContentKey original = key_of(bytes);
    seen.insert({original.high, original.low});
    // The set starts with the original, so a changed key equal to it or to any earlier change
    // fails the insert; length 100 gives 201 keys.
    for (size_t at = 0; at < length; at++) {
      for (uint8_t change : {1, 0x80}) {
        std::vector<uint8_t> changed = bytes;
        changed[at] ^= change;
        ContentKey key = key_of(changed);
        EXPECT_TRUE(seen.insert({key.high, key.low}).second) << at;
      }
    }
    EXPECT_TRUE(key_of(bytes) == original) << "the same bytes, the same key";
  }
}

TEST(ContentKey, LengthAndOrderCount) {
  std::vector<uint8_t> bytes = sample(64);
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(key_of(bytes) == key_of(longer)) << "a trailing zero";
  // 40 zero bytes are five words and an empty tail; 41 bytes add a one-byte tail whose count is 1.
  std::vector<uint8_t> zeros(40, 0), more_zeros(41, 0);
  EXPECT_FALSE(key_of(zeros) == key_of(more_zeros));
  // Two words of one stripe swapped, then two whole stripes swapped.
  std::vector<uint8_t> words = bytes;
  std::swap_ranges(words.begin(), words.begin() + 8, words.begin() + 8);
  EXPECT_FALSE(key_of(bytes) == key_of(words));
  std::vector<uint8_t> stripes = bytes;
  // Bytes 0-31 and 32-63 are the words of lanes 0-3 and 4-7 in the one 64-byte stripe.
  std::swap_ranges(stripes.begin(), stripes.begin() + 32, stripes.begin() + 32);
  EXPECT_FALSE(key_of(bytes) == key_of(stripes));
}

TEST(ContentKey, OneByteDeepInALargeArchive) {
  std::vector<uint8_t> bytes = sample(10 << 20);
  ContentKey before = key_of(bytes);
  // 7 MiB is a multiple of the 64-byte stripe, so the flip lands in a lane-0 word.
  bytes[(7 << 20) + 3] ^= 4;
  EXPECT_FALSE(before == key_of(bytes));
}

TEST(ContentKey, TextRoundTripsAndRefusesAnythingElse) {
  ContentKey key = {0x0123456789abcdefull, 0xfedcba9876543210ull};
  char16_t text[CONTENT_KEY_TEXT_CAPACITY];
  content_key_text(key, text);
  EXPECT_EQ(u"0123456789abcdeffedcba9876543210", std::u16string(text));
  ContentKey back = {};
  ASSERT_TRUE(parse_content_key(text, &back));
  EXPECT_TRUE(back == key);
  for (const char16_t* bad : {u"", u"0123456789abcdeffedcba987654321",
                              u"0123456789abcdeffedcba98765432100",
                              u"0123456789ABCDEFfedcba9876543210",
                              u"0123456789abcdeffedcba987654321g",
                              u" 123456789abcdeffedcba9876543210"}) {
    SCOPED_TRACE(std::string(bad, bad + std::u16string(bad).size()));
    EXPECT_FALSE(parse_content_key(bad, &back));
  }
}

// Pieces of any sizes, in order, give the key of the whole.
TEST(ContentKey, PiecesGiveTheKeyOfTheWhole) {
  std::vector<uint8_t> bytes = sample(1000);
  ContentKey whole = key_of(bytes);
  // The sizes never align, equal a word, straddle the 64-byte stripe, or leave a last piece of one
  // byte.
  for (size_t piece : {1, 3, 8, 63, 64, 65, 200, 999}) {
    SCOPED_TRACE(piece);
    ContentHasher hasher;
    start_content_key(&hasher);
    for (size_t at = 0; at < bytes.size(); at += piece) {
      size_t length = std::min(piece, bytes.size() - at);
      add_to_content_key(&hasher, bytes.data() + at, length);
    }
    EXPECT_TRUE(finish_content_key(&hasher) == whole);
  }
}
