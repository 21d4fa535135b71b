/*
 * Tests read_archive on archives built by test_support's archive_of. The cases are the worked
 * example's offsets, several entries with empty data and wide names, the longest allowed name, a
 * table of damaged archives each with its expected fault offset and message, every truncation, and
 * keeping the entries read before a fault.
 */
#include "archive_reader.h"

#include <gtest/gtest.h>

#include "archive_format.h"
#include "test_support/archive_bytes.h"

namespace onefile {
namespace {

using test_support::archive_of;
using test_support::view_of;

// 38 bytes: name at 3, size field at 15, data at 23, end marker at 27, trailer at 29 with its
// offset number at 30.
const std::string kWorkedExample = archive_of({{u"m.dll", "DATA"}});

TEST(ReadArchive, ReadsTheWorkedExample) {
  const ArchiveContents contents = read_archive(view_of(kWorkedExample));
  ASSERT_FALSE(contents.fault) << contents.fault->describe();
  ASSERT_EQ(contents.entries.size(), 1u);
  EXPECT_EQ(contents.entries[0].name, u"m.dll");
  EXPECT_EQ(contents.entries[0].name_offset, 3u);
  EXPECT_EQ(contents.entries[0].size, 4u);
  EXPECT_EQ(contents.entries[0].data_offset, 23u);
  EXPECT_EQ(contents.total_data_bytes, 4u);
}

TEST(ReadArchive, ReadsEntriesInOrderWithEmptyAndWideNames) {
  const std::string archive = archive_of({{u"main.dll", "MZ.."},
                                          {u"empty", ""},
                                          {u"d\\\u00FC\U0001F600.txt", "xyz"}});
  const ArchiveContents contents = read_archive(view_of(archive));
  ASSERT_FALSE(contents.fault) << contents.fault->describe();
  ASSERT_EQ(contents.entries.size(), 3u);
  EXPECT_EQ(contents.entries[1].name, u"empty");
  EXPECT_EQ(contents.entries[1].size, 0u);
  EXPECT_EQ(contents.entries[2].name, u"d\\\u00FC\U0001F600.txt");
  const ArchiveEntry& last = contents.entries[2];
  // data_offset and size address the entry's bytes within the archive itself.
  EXPECT_EQ(archive.substr(last.data_offset, last.size), "xyz");
  // 4 + 0 + 3 bytes of data.
  EXPECT_EQ(contents.total_data_bytes, 7u);
}

TEST(ReadArchive, AcceptsNamesOfExactly1023Units) {
  // 1023 is the limit; the damage table shows one unit more being refused.
  const std::u16string longest(1023, u'n');
  const ArchiveContents contents =
      read_archive(view_of(archive_of({{longest, "x"}})));
  ASSERT_FALSE(contents.fault) << contents.fault->describe();
  EXPECT_EQ(contents.entries[0].name, longest);
}

std::string with_byte(std::string bytes, size_t offset, char value) {
  bytes[offset] = value;
  return bytes;
}

// Overwrites the 8-byte size field at offset with size, little-endian.
std::string with_size(std::string bytes, size_t offset, uint64_t size) {
  std::string field;
  append_u64le(field, size);
  return bytes.replace(offset, 8, field);
}

struct Damage {
  const char* what;
  std::string bytes;
  uint64_t offset;
  const char* message;
};

TEST(ReadArchive, NamesTheFirstFaultAndItsOffset) {
  const std::string& good = kWorkedExample;  // size at 15, end marker at 27
  // Each case fixes the offset where the fault is reported: name faults at the name's start, size
  // faults at the size field, and trailer faults at the trailer or its number. A size of 100 at 15
  // leaves 38 - 23 = 15 bytes. 2048 bytes of 'n' make 1024 units, one over the limit. The last
  // case has an end marker at 3 and a trailer whose number 6 is its own offset, but no entry.
  const Damage damages[] = {
      {"empty file", "", 0, "bad header"},
      {"bad header", "QZY" + good.substr(3), 0, "bad header"},
      {"header only, cut", "QZ", 0, "bad header"},
      {"name without terminator", std::string("QZXa\0b\0", 7), 3,
       "name runs past the end of the archive without a terminator"},
      {"name with half a unit", std::string("QZXa\0b", 6), 3,
       "name runs past the end"},
      {"name too long", "QZX" + std::string(2048, 'n') + std::string("\0\0", 2),
       3, "longer than 1023"},
      {"size field cut", std::string("QZXm\0\0\0\x04\0\0", 10), 7,
       "size field runs past the end of the archive"},
      {"size past end", with_size(good, 15, 100), 15,
       "size runs past the end of the archive (size 100, 15 bytes left)"},
      {"size that overflows", with_size(good, 15, UINT64_MAX), 15,
       "size runs past the end of the archive"},
      {"no end marker, no trailer", good.substr(0, 27), 27,
       "ends where the next name or the end marker belongs"},
      {"end marker left out", good.substr(0, 27) + good.substr(29), 27,
       "end marker missing before the trailer"},
      {"trailer missing", good.substr(0, 29), 29, "trailer missing"},
      {"trailer cut short", good.substr(0, 33), 29,
       "trailer cut short: 4 of 9 bytes"},
      {"trailer without its zero byte", with_byte(good, 29, 1), 29,
       "does not start with a zero byte"},
      {"wrong trailer offset", with_byte(good, 30, 31), 30,
       "trailer offset is 31, expected 30"},
      {"trailing garbage", good + "xy", 38,
       "2 bytes of trailing data after the trailer"},
      {"no files", std::string("QZX\0\0\0\x06\0\0\0\0\0\0\0", 14), 3,
       "holds no files"},
  };
  // Messages are matched as substrings, so each case gives only the distinctive part.
  for (const Damage& damage : damages) {
    const ArchiveContents contents = read_archive(view_of(damage.bytes));
    ASSERT_TRUE(contents.fault) << damage.what;
    EXPECT_EQ(contents.fault->offset, damage.offset) << damage.what;
    EXPECT_NE(contents.fault->message.find(damage.message), std::string::npos)
        << damage.what << " gave: " << contents.fault->describe();
  }
}

TEST(ReadArchive, DescribesFaultsWithTheirOffset) {
  const ArchiveContents contents =
      read_archive(view_of(with_size(kWorkedExample, 15, 16)));
  ASSERT_TRUE(contents.fault);
  // rfind from position 0 checks that describe's text starts with this prefix.
  EXPECT_EQ(contents.fault->describe().rfind(
                "offset 15: size runs past the end of the archive", 0),
            0u);
}

TEST(ReadArchive, FindsAFaultInEveryTruncation) {
  const std::string archive =
      archive_of({{u"main.dll", "0123456789"}, {u"a\\b", ""}, {u"c", "xy"}});
  // Every proper prefix must fail with an offset no later than the cut; only the full length
  // passes, which is checked after the loop.
  for (size_t length = 0; length < archive.size(); length++) {
    // A copy of exactly `length` bytes lets the sanitizers see any overread.
    const std::string cut = archive.substr(0, length);
    const ArchiveContents contents = read_archive(view_of(cut));
    ASSERT_TRUE(contents.fault) << "cut at " << length;
    EXPECT_LE(contents.fault->offset, length) << "cut at " << length;
  }
  EXPECT_FALSE(read_archive(view_of(archive)).fault);
}

TEST(ReadArchive, KeepsTheEntriesReadBeforeAFault) {
  const std::string archive = archive_of({{u"main.dll", "1"}, {u"b", "22"}});
  const ArchiveContents contents =
      read_archive(view_of(archive.substr(0, archive.size() - 12)));
  ASSERT_TRUE(contents.fault);
  ASSERT_EQ(contents.entries.size(), 1u);
  EXPECT_EQ(contents.entries[0].name, u"main.dll");
}

}  // namespace
}  // namespace onefile
