/*
 * Tests the strict UTF-8 and UTF-16 conversions and the display forms. They cover every encoded
 * length, each kind of refused input, round trips, and the escaping of control characters and
 * broken text.
 */
#include "utf.h"

#include <gtest/gtest.h>

namespace onefile {
namespace {

TEST(Utf8ToUtf16, ConvertsEveryEncodedLength) {
  // One, two, three and four bytes; the last becomes a surrogate pair.
  EXPECT_EQ(utf8_to_utf16("a\xC3\xA9\xE6\x96\x87\xF0\x9F\x98\x80"),
            std::u16string(u"a\u00E9\u6587\U0001F600"));
  EXPECT_EQ(utf8_to_utf16(""), std::u16string());
  // U+10FFFF is the highest value decode_utf8 accepts; the next one, F4 90 80 80, is among the
  // refused inputs below.
  EXPECT_EQ(utf8_to_utf16("\xF4\x8F\xBF\xBF"), std::u16string(u"\U0010FFFF"));
}

TEST(Utf8ToUtf16, RefusesAnythingButShortestValidForms) {
  const char* const invalid[] = {
      "\xFF",              // never a UTF-8 byte
      "\x80",              // continuation without a lead
      "\xC3",              // cut short
      "\xE6\x96",          // cut short
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong '/'
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "ok\xC3(",           // bad continuation
  };
  for (const char* text : invalid) {
    // The failure message goes through display_utf8 because these inputs are not valid text.
    EXPECT_FALSE(utf8_to_utf16(text).has_value()) << display_utf8(text);
  }
}

TEST(Utf16ToUtf8, RoundTripsAndRefusesLoneSurrogates) {
  const std::u16string text = u"x\u00E9\u6587\U0001F600";
  EXPECT_EQ(utf8_to_utf16(*utf16_to_utf8(text)), text);
  EXPECT_FALSE(utf16_to_utf8(std::u16string(1, char16_t(0xD800))).has_value());
  EXPECT_FALSE(utf16_to_utf8(std::u16string(1, char16_t(0xDC00))).has_value());
  EXPECT_FALSE(is_valid_utf16(std::u16string{u'a', char16_t(0xD83D)}));
  EXPECT_TRUE(is_valid_utf16(text));
}

TEST(Display, EscapesControlCharactersAndBrokenText) {
  EXPECT_EQ(display_utf16(u"a\x1B[2Jb"), "a<0x1B>[2Jb");
  // The expected string is split so that "b" is not read as a further hex digit of the \xBD
  // escape. EF BF BD is U+FFFD put in for the lone low surrogate.
  EXPECT_EQ(display_utf16(std::u16string{u'a', char16_t(0xDC00), u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(display_utf16(u"\u00FC"), "\xC3\xBC");
  EXPECT_EQ(display_utf8("a\xFF"
                         "b\n"),
            "a<0xFF>b<0x0A>");
  EXPECT_EQ(display_utf8("\xC3\xBC"), "\xC3\xBC");
}

}  // namespace
}  // namespace onefile
