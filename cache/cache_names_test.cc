/*
 * Checks that safe_folder_name makes one folder name from each sample text, that each built cache
 * name reads back through parse_cache_entry as its own kind and fields, and that near misses read
 * as OTHER.
 */
#include "cache/cache_names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/launcher_fixture.h"

TEST(CacheNames, IdentityTextBecomesOneSafeFolderName) {
  struct Case {
    std::u16string text, name;
  };
  // Each pair is an input and its expected name: separators and forbidden units become '_',
  // trailing dots and blanks go, device stems gain a leading '_', and "LPT" and "CONSOLE" stay as
  // they are.
  const Case cases[] = {
      {u"Example Ltd", u"Example Ltd"},
      {u"..\\..\\Windows", u".._.._Windows"},
      {u"a/b:c*d?e\"f<g>h|i", u"a_b_c_d_e_f_g_h_i"},
      {u"tab\there", u"tab_here"},
      {u"trailing. . ", u"trailing"},
      {u"", u"_"},
      {u".", u"_"},
      {u"..", u"_"},
      {u"...", u"_"},
      {u"CON", u"_CON"},
      {u"nul.txt", u"_nul.txt"},
      {u"Com7", u"_Com7"},
      {u"LPT", u"LPT"},
      {u"CONSOLE", u"CONSOLE"},
      {u"1.4.0.0", u"1.4.0.0"},
      {std::u16string(300, u'x'),
       std::u16string(CACHE_NAME_CAPACITY - 2, u'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.text));
    char16_t out[CACHE_NAME_CAPACITY];
    safe_folder_name(c.text.c_str(), out);
    EXPECT_EQ(utf8(c.name), utf8(out));
  }
}

TEST(CacheNames, NamesReadBackAsWhatTheyAre) {
  const ContentKey key = {0x0123456789abcdefull, 0xfedcba9876543210ull};
  char16_t published[PUBLISHED_NAME_CAPACITY];
  published_name(u"1.4/0", key, published);
  EXPECT_EQ(u"1.4_0_0123456789abcdeffedcba9876543210",
            std::u16string(published));
  CacheEntry entry = parse_cache_entry(published);
  EXPECT_EQ(CACHE_ENTRY_PUBLISHED, entry.kind);
  EXPECT_EQ(key.high, entry.key.high);
  EXPECT_EQ(key.low, entry.key.low);

  char16_t unpacking[CACHE_NAME_CAPACITY];
  // The largest 64-bit stamp takes append_decimal's path for values above the signed range.
  unpacking_name(4242, 18446744073709551615ull, unpacking);
  EXPECT_EQ(u"unpacking_4242_18446744073709551615", std::u16string(unpacking));
  entry = parse_cache_entry(unpacking);
  EXPECT_EQ(CACHE_ENTRY_UNPACKING, entry.kind);
  EXPECT_EQ(4242u, entry.process_id);
  EXPECT_EQ(18446744073709551615ull, entry.start_stamp);

  char16_t removing[CACHE_NAME_CAPACITY];
  removing_name(7, 134100000000000000ull, 3, removing);
  EXPECT_EQ(u"removing_7_134100000000000000_3", std::u16string(removing));
  entry = parse_cache_entry(removing);
  EXPECT_EQ(CACHE_ENTRY_REMOVING, entry.kind);
  EXPECT_EQ(7u, entry.process_id);
  EXPECT_EQ(134100000000000000ull, entry.start_stamp);
}

TEST(CacheNames, OtherNamesAreNothingOfOurs) {
  // Each is one step off a real shape: no version, a trailing unit, upper-case hex, a '-'
  // separator, a missing or extra field, a leading zero, a wrong-case prefix, or a memo or tree
  // folder name.
  for (const char16_t* name :
       {u"", u"0123456789abcdeffedcba9876543210",
        u"_0123456789abcdeffedcba9876543210x",
        u"v_0123456789ABCDEFfedcba9876543210",
        u"v-0123456789abcdeffedcba9876543210", u"unpacking_1",
        u"unpacking_01_2", u"unpacking_1_2_3", u"Unpacking_1_2",
        u"removing_1_2", u"removing_1_2_", u"removing_1_02_3",
        u"launcher_ab.key", u"files"}) {
    SCOPED_TRACE(utf8(name));
    EXPECT_EQ(CACHE_ENTRY_OTHER, parse_cache_entry(name).kind);
  }
}
