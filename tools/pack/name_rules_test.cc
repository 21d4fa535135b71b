/*
 * Tests the rules that decide which archive names the launcher may unpack. name_fault checks one
 * backslash-separated name and returns an empty string when it is accepted, or a reason when it is
 * not. main_module_name_fault applies a tighter limit to the main module. fold_case maps units and
 * strings to the case used for comparison. NameSet takes names one at a time and reports a clash
 * for the name just added. Refusal tests look for a fragment of the reason, not the whole text.
 */
#include "name_rules.h"

#include <gtest/gtest.h>

#include "utf.h"

namespace onefile {
namespace {

// Builds a name of `count` copies of one unit, for names at and past the length limits.
std::u16string repeated(char16_t unit, size_t count) {
  return std::u16string(count, unit);
}

// Near misses of reserved device names, such as CONSOLE, COM10, LPT and nul_, must pass, which
// shows that only the exact reserved stems are refused.
TEST(NameFault, AcceptsNamesWindowsCreatesAsWritten) {
  // 1023 units, each component within 255.
  const std::u16string longest =
      repeated(u'a', 255) + u"\\" + repeated(u'b', 255) + u"\\" +
      repeated(u'c', 255) + u"\\" + repeated(u'd', 255);
  // Four components of 255 units and three separators give 4*255+3 = 1023 units, so this check
  // pins kMaxNameUnits at that figure and puts the name exactly at the limit.
  ASSERT_EQ(longest.size(), kMaxNameUnits);
  const std::u16string accepted[] = {
      u"app.dll",        u"lib\\site\\x.pyd",
      u"a b\\c d.txt",   u".hidden",
      u"..config",       u"\u00FCn\u00EF\\\u6587\u4EF6.txt",
      u"\U0001F600.bin", u"CONSOLE",
      u"COM10",          u"LPT",
      u"nul_",           repeated(u'a', 255),
      longest,
  };
  for (const std::u16string& name : accepted) {
    // display_utf16 makes the failing name readable in the test output.
    EXPECT_EQ(name_fault(name), "") << display_utf16(name);
  }
}

// Pairs a name with a fragment that name_fault's reason must contain.
struct Refusal {
  std::u16string name;
  std::string reason;
};

TEST(NameFault, RefusesNamesTheLauncherCouldNotUnpackSafely) {
  // Drive letters and streams are refused for their ':'. Empty components come from a doubled or a
  // trailing backslash. Device names are refused in any case, with an extension, with a space
  // before the dot, in a middle component and with a superscript digit. The six-component name is
  // 6*200+5 = 1205 units.
  const Refusal refusals[] = {
      {u"", "is empty"},
      {u"\\abs", "absolute"},
      {u"/abs", "absolute"},
      {u"C:\\x", "':'"},
      {u"C:x", "':'"},
      {u"file.txt:stream", "':'"},
      {u"..\\x", "\"..\" component"},
      {u"a\\..\\b", "\"..\" component"},
      {u"a\\.\\b", "\".\" component"},
      {u"a\\\\b", "empty"},
      {u"a\\", "empty"},
      {u"a/b", "'/'"},
      {u"a<b", "'<'"},
      {u"a>b", "'>'"},
      {u"a\"b", "'\"'"},
      {u"a|b", "'|'"},
      {u"a?b", "'?'"},
      {u"a*b", "'*'"},
      {u"a\x01"
       u"b",
       "control character U+0001"},
      {u"tab\there", "control character U+0009"},
      {u"x.", "ending in a dot"},
      {u"dir.\\x", "ending in a dot"},
      {u"x ", "ending in a space"},
      {u"CON", "reserved device name"},
      {u"con", "reserved device name"},
      {u"Aux.txt", "reserved device name"},
      {u"nul.tar.gz", "reserved device name"},
      {u"PRN", "reserved device name"},
      {u"NUL .txt", "reserved device name"},
      {u"com1", "reserved device name"},
      {u"COM9.log", "reserved device name"},
      {u"LPT1", "reserved device name"},
      {u"lpt9.x", "reserved device name"},
      {u"COM\u00B9", "reserved device name"},
      {u"CONIN$", "reserved device name"},
      {u"sub\\CON\\x", "reserved device name"},
      {repeated(u'a', 256), "at most 255"},
      {repeated(u'a', 200) + u"\\" + repeated(u'b', 200) + u"\\" +
           repeated(u'c', 200) + u"\\" + repeated(u'd', 200) + u"\\" +
           repeated(u'e', 200) + u"\\" + repeated(u'f', 200),
       "1205 UTF-16 units long"},
      {std::u16string{u'a', char16_t(0xD800)}, "lone surrogate"},
  };
  // Matching with find rather than equality lets the reason carry the offending component or
  // figure around the fragment.
  for (const Refusal& refusal : refusals) {
    const std::string fault = name_fault(refusal.name);
    EXPECT_NE(fault.find(refusal.reason), std::string::npos)
        << display_utf16(refusal.name) << " gave: " << fault;
  }
}

TEST(NameFault, CountsLengthInUtf16Units) {
  // Characters outside the BMP take two units each: 508 of them and 15
  // other units make 1031 units, cut to 1023 for the name that fits.
  std::u16string name;
  // Four components of 127 characters from outside the BMP give 1016 units. Adding 3 separators
  // and the 12 units of "\\abcdefghijk" gives 15 more, so the whole name is 1031 units.
  for (int i = 0; i < 4; i++) {
    if (i) name += u'\\';
    for (int j = 0; j < 127; j++) name += u"\U0001F600";
  }
  name += u"\\abcdefghijk";
  ASSERT_EQ(name.size(), 1031u);
  // The first 1023 units are 1016 + 3 + 4, so the cut ends at "\\abc". No surrogate pair is split,
  // and the shorter name passes.
  EXPECT_EQ(name_fault(name.substr(0, kMaxNameUnits)), "");
  EXPECT_NE(name_fault(name).find("1031 UTF-16 units long"), std::string::npos);
}

TEST(MainModuleNameFault, LimitsTheMainModuleToAShortName) {
  // "bin\\" is 4 units and the last component is 255, which fits the per-component limit, but the
  // whole name is 259. The "at most 255" refusal therefore applies to the main module's whole
  // name.
  const std::u16string nested = u"bin\\" + repeated(u'a', 251) + u".dll";
  EXPECT_EQ(name_fault(nested), "");
  EXPECT_NE(main_module_name_fault(nested).find("at most 255"),
            std::string::npos);
  EXPECT_EQ(main_module_name_fault(u"bin\\app.dll"), "");
  // The main module is also held to the general rules, so a ".." component is refused.
  EXPECT_NE(main_module_name_fault(u"..\\app.dll"), "");
}

TEST(FoldCase, FoldsLettersThatWindowsTakesForOne) {
  // Some units fold to something other than their plain lowercase, for example U+017F to 's',
  // U+0131 to 'i', U+03C2 to U+03C3 and U+1E9E to U+00DF.
  const std::pair<char16_t, char16_t> folds[] = {
      {u'A', u'a'},           {u'Z', u'z'},           {u'a', u'a'},
      {u'\u00C9', u'\u00E9'}, {u'\u00DE', u'\u00FE'}, {u'\u0178', u'\u00FF'},
      {u'\u0100', u'\u0101'}, {u'\u0141', u'\u0142'}, {u'\u017D', u'\u017E'},
      {u'\u017F', u's'},      {u'\u0131', u'i'},      {u'\u01C4', u'\u01C6'},
      {u'\u0187', u'\u0188'}, {u'\u0391', u'\u03B1'}, {u'\u03A3', u'\u03C3'},
      {u'\u03C2', u'\u03C3'}, {u'\u00B5', u'\u03BC'}, {u'\u0414', u'\u0434'},
      {u'\u0401', u'\u0451'}, {u'\u0462', u'\u0463'}, {u'\u0531', u'\u0561'},
      {u'\u1E9E', u'\u00DF'}, {u'\u1EA0', u'\u1EA1'}, {u'\uFF21', u'\uFF41'},
  };
  for (const auto& [from, to] : folds) {
    EXPECT_EQ(fold_case(from), to) << std::hex << int(from);
  }
  // Letters without a case partner, and others, stay.
  for (char16_t kept :
       {u'\u0130', u'\u00D7', u'\u00DF', u'1', u'_', u'\u6587', u'\u0138'}) {
    EXPECT_EQ(fold_case(kept), kept) << std::hex << int(kept);
  }
  // The string overload folds each unit in turn.
  EXPECT_EQ(fold_case(u"\u00C4RGER.Txt"), u"\u00E4rger.txt");
}

TEST(NameSet, FindsNamesThatLandOnOneFileOrFolder) {
  // Clashes are found in both orders, a file before or after a folder of the same name. A folder
  // and a file that differ only in case report the case clash.
  const struct {
    std::vector<std::u16string> names;
    std::string clash;  // of the last name; empty for none
  } cases[] = {
      {{u"a.txt", u"b.txt", u"dir\\a.txt"}, ""},
      {{u"dir\\x", u"dir\\y", u"dir\\sub\\z"}, ""},
      {{u"Readme.txt", u"README.TXT"}, "letter case"},
      {{u"\u00C4.txt", u"\u00E4.txt"}, "letter case"},
      {{u"Lib\\a", u"lib\\b"}, "letter case"},
      {{u"x", u"x"}, "appears twice"},
      {{u"d", u"d\\x"}, "both a file and a folder"},
      {{u"d\\x", u"d"}, "both a file and a folder"},
      {{u"D\\x", u"d"}, "letter case"},
  };
  for (const auto& test : cases) {
    NameSet set;
    std::string clash;
    for (size_t i = 0; i < test.names.size(); i++) {
      clash = set.add(test.names[i]);
      // Only the last add may clash, and the ASSERT stops the case at any earlier clash.
      if (i + 1 < test.names.size()) {
        ASSERT_EQ(clash, "");
      }
    }
    if (test.clash.empty()) {
      EXPECT_EQ(clash, "") << display_utf16(test.names.back());
    } else {
      EXPECT_NE(clash.find(test.clash), std::string::npos)
          << display_utf16(test.names.back()) << " gave: " << clash;
    }
  }
}

}  // namespace
}  // namespace onefile
