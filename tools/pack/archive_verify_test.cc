/*
 * Tests verify_archive on archives that archive_of builds from name and data pairs. A set of
 * distinct, safe names passes. Unsafe names, clashing names, an over-long main module name and
 * trailing bytes are each reported as a fault with a message and a byte offset into the archive.
 * The offsets follow the layout the tests rely on: a 3-byte header, then for each entry the UTF-16
 * name with its terminator, an 8-byte size and the data.
 */
#include "archive_verify.h"

#include <gtest/gtest.h>

#include "test_support/archive_bytes.h"
#include "utf.h"

namespace onefile {
namespace {

using test_support::archive_of;
using test_support::Entries;
using test_support::view_of;

TEST(VerifyArchive, AcceptsAnArchiveOfSafeDistinctNames) {
  // The names cover an empty file, a backslash path and a non-ASCII name in a nested folder.
  // "lib\A.txt" sits in another folder than "a.txt", so the case difference is no clash.
  const std::string archive = archive_of({{u"app.dll", "MZ"},
                                          {u"a.txt", ""},
                                          {u"lib\\A.txt", "1"},
                                          {u"lib\\sub\\\u00FC.txt", "2"}});
  const ArchiveContents contents = verify_archive(view_of(archive));
  // describe() is only evaluated when the expectation fails, that is, when fault holds a value.
  EXPECT_FALSE(contents.fault) << contents.fault->describe();
  EXPECT_EQ(contents.entries.size(), 4u);
}

TEST(VerifyArchive, RefusesUnsafeNamesAtTheirOffset) {
  // The bad name comes second, after "app.dll" (16 bytes), 8 of size and 1
  // of data: its offset is 3 + 16 + 8 + 1 = 28.
  const std::pair<std::u16string, std::string> bad_names[] = {
      {u"..\\evil.dll", "\"..\" component"},
      {u"C:\\Windows\\evil.dll", "':'"},
      {u"\\abs.txt", "absolute"},
      {u"a\\.\\b", "\".\" component"},
      {u"a\\\\b", "empty"},
      {u"a/b", "'/'"},
      {u"con.txt", "reserved device name"},
      {u"trail.", "ending in a dot"},
      {u"q?.txt", "'?'"},
      {std::u16string{u'x', char16_t(0xDC00)}, "lone surrogate"},
  };
  // The first entry is the same every time, so each fault must point at the start of the second
  // entry rather than at the archive's start.
  for (const auto& [name, reason] : bad_names) {
    const ArchiveContents contents =
        verify_archive(view_of(archive_of({{u"app.dll", "M"}, {name, ""}})));
    ASSERT_TRUE(contents.fault) << display_utf16(name);
    EXPECT_EQ(contents.fault->offset, 28u) << display_utf16(name);
    EXPECT_NE(contents.fault->message.find(reason), std::string::npos)
        << display_utf16(name) << " gave: " << contents.fault->describe();
  }
}

TEST(VerifyArchive, RefusesNamesThatClash) {
  const struct {
    Entries entries;
    const char* reason;
  } cases[] = {
      {{{u"app.dll", "M"}, {u"Data.txt", ""}, {u"DATA.TXT", ""}},
       "\"DATA.TXT\" differs only in letter case from \"Data.txt\""},
      {{{u"app.dll", "M"}, {u"x", ""}, {u"x", ""}}, "appears twice"},
      {{{u"app.dll", "M"}, {u"d", ""}, {u"d\\x", ""}},
       "both a file and a folder"},
      {{{u"app.dll", "M"}, {u"APP.DLL", ""}}, "letter case"},
  };
  // Each case makes the clash with a later entry, including one that differs from the main module
  // only in letter case.
  for (const auto& test : cases) {
    const ArchiveContents contents =
        verify_archive(view_of(archive_of(test.entries)));
    ASSERT_TRUE(contents.fault) << test.reason;
    EXPECT_NE(contents.fault->message.find(test.reason), std::string::npos)
        << contents.fault->describe();
  }
}

TEST(VerifyArchive, LimitsOnlyTheMainModuleToShortNames) {
  // 2 + 254 = 256 UTF-16 units with a 254-unit component, within the limits pack states for other
  // names (1023 in all, 255 per component), so only the main-module rule can refuse it.
  const std::u16string long_name = u"d\\" + std::u16string(254, u'x');
  const ArchiveContents first =
      verify_archive(view_of(archive_of({{long_name, "M"}})));
  ASSERT_TRUE(first.fault);
  // Offset 3 is the first entry, right after the header, because the main module is always the
  // first entry.
  EXPECT_EQ(first.fault->offset, 3u);
  EXPECT_NE(first.fault->message.find("main module"), std::string::npos);

  const ArchiveContents second =
      verify_archive(view_of(archive_of({{u"app.dll", "M"}, {long_name, ""}})));
  EXPECT_FALSE(second.fault) << second.fault->describe();
}

TEST(VerifyArchive, ReportsTheFirstFaultFrontToBack) {
  // The name fault at offset 3 is reported even though junk follows the trailer, because faults
  // are reported in archive order.
  const std::string unsafe_then_junk = archive_of({{u"..\\x", "M"}}) + "junk";
  const ArchiveContents name_first = verify_archive(view_of(unsafe_then_junk));
  ASSERT_TRUE(name_first.fault);
  EXPECT_EQ(name_first.fault->offset, 3u);

  const std::string safe_then_junk = archive_of({{u"x.dll", "M"}}) + "junk";
  const ArchiveContents layout = verify_archive(view_of(safe_then_junk));
  ASSERT_TRUE(layout.fault);
  // With a safe name, the first fault is the junk after the trailer.
  EXPECT_NE(layout.fault->message.find("trailing data"), std::string::npos);
}

}  // namespace
}  // namespace onefile
