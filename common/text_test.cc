/*
 * Tests the bounded text helpers and the UTF-8 conversion, running each writing call to its end
 * under the fixture. An oversized result must abort. The '#' guard unit after each buffer must
 * show that nothing was written past the capacity. The comparison checks confirm that folding
 * touches only ASCII letters.
 */
#include "common/text.h"

#include <string>

#include "common/utf8.h"
#include "tests/unit/launcher_fixture.h"

using TextTest = LauncherTest;

// A buffer of `capacity` units with a guard unit after it, so that a write
// past the capacity shows.
struct GuardedBuffer {
  explicit GuardedBuffer(size_t capacity) : units(capacity + 1, u'#') {
    units[0] = 0;
  }
  char16_t* data() { return units.data(); }
  char16_t guard() const { return units.back(); }
  std::u16string text() const { return std::u16string(units.data()); }
  std::u16string units;
};

TEST_F(TextTest, CopyAndAppendFitUpToCapacityMinusOne) {
  struct Case {
    std::u16string before, added;
    size_t capacity;
    bool fits;
  };
  // In capacity 4, "ab" plus "c" makes three units and fits, while "ab" plus "cd" needs five with
  // the terminator and aborts. Capacity 1 holds only the empty text.
  const Case cases[] = {
      {u"", u"abc", 4, true}, {u"", u"abcd", 4, false},
      {u"ab", u"c", 4, true}, {u"ab", u"cd", 4, false},
      {u"abc", u"", 4, true}, {u"", u"", 1, true},
      {u"", u"a", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.before) + "+" + utf8(c.added) + " in " +
                 std::to_string(c.capacity));
    GuardedBuffer buffer(c.capacity);
    copy_bounded(buffer.data(), c.before.c_str(), c.capacity);
    Outcome outcome = run_void_to_end(
        [&] { append_bounded(buffer.data(), c.added.c_str(), c.capacity); });
    if (c.fits) {
      EXPECT_EQ(returned(0), outcome);
      EXPECT_EQ(c.before + c.added, buffer.text());
    } else {
      EXPECT_EQ(aborted(), outcome);
    }
    // Checked whether the append fit or aborted: append_bounded tests the length before writing,
    // so the guard stays '#'.
    EXPECT_EQ(u'#', buffer.guard());
  }
}

TEST_F(TextTest, CopyReplacesAndAbortsWhenSourceHasCapacityCharacters) {
  GuardedBuffer buffer(4);
  copy_bounded(buffer.data(), u"xy", 4);
  copy_bounded(buffer.data(), u"abc", 4);
  EXPECT_EQ(u"abc", buffer.text());
  EXPECT_EQ(aborted(),
            run_void_to_end([&] { copy_bounded(buffer.data(), u"abcd", 4); }));
  EXPECT_EQ(u'#', buffer.guard());
}

TEST_F(TextTest, SingleCharacterAppendFollowsTheSameRule) {
  GuardedBuffer buffer(3);
  append_unit_bounded(buffer.data(), u'a', 3);
  append_unit_bounded(buffer.data(), u'b', 3);
  EXPECT_EQ(u"ab", buffer.text());
  EXPECT_EQ(aborted(), run_void_to_end([&] {
              append_unit_bounded(buffer.data(), u'c', 3);
            }));
}

TEST_F(TextTest, AppendNarrowConvertsEachByteAndAbortsOnAFailedConversion) {
  char16_t buffer[16] = u"id=";
  append_narrow(buffer, "4242", 16);
  EXPECT_EQ(std::u16string(u"id=4242"), buffer);
  EXPECT_EQ(4, fake_count(FakeCall::mbstowcs_byte));

  // With the conversion call made to fail through the fixture, append_narrow must end in the abort
  // rather than skip the byte.
  fake_fail_call(FakeCall::mbstowcs_byte, 2, 0);
  EXPECT_EQ(aborted(),
            run_void_to_end([&] { append_narrow(buffer, "12", 16); }));
  EXPECT_EQ(aborted(),
            run_void_to_end([&] { append_narrow(buffer, "123456789", 16); }));
}

TEST_F(TextTest, ComparisonsMatchTheRuntimeRules) {
  EXPECT_EQ(0, text_compare(u"abc", u"abc"));
  EXPECT_LT(text_compare(u"ab", u"abc"), 0);
  EXPECT_NE(0, text_compare(u"ABC", u"abc"));
  EXPECT_TRUE(text_equal_ignoring_ascii_case(u"program_dir", u"PROGRAM_DIR"));
  EXPECT_FALSE(text_equal_ignoring_ascii_case(u"TEMP ", u"TEMP"));
  EXPECT_FALSE(text_equal_ignoring_ascii_case(u"\u00e9", u"\u00c9"));
}

TEST_F(TextTest, Utf8KeepsEveryCharacterAndNeverCutsOne) {
  char out[32];
  // The count: 'a' is 1 byte, é 2, € 3, and the surrogate pair one code point of 4, giving 10.
  EXPECT_EQ(10u, utf16_to_utf8(u"a\u00e9\u20ac\U0001F600", out, sizeof out));
  EXPECT_STREQ("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", out);
  // A high surrogate followed by 'y' forms no pair, so it comes out as the three bytes of U+FFFD.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  utf16_to_utf8(lone, out, sizeof out);
  EXPECT_STREQ("x\xef\xbf\xbdy", out);
  // In 4 bytes, 'a' takes one, and the euro sign would need three more plus the terminator, five
  // in all. So it is left out whole, not cut.
  EXPECT_EQ(1u, utf16_to_utf8(u"a\u20ac", out, 4));
  EXPECT_STREQ("a", out);
}
