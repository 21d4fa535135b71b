/*
 * Checks the whole-component containment test and the conversions between host names, UTF-16 and
 * message text.
 */
#include "host_path.h"

#include <gtest/gtest.h>

namespace onefile {
namespace {

TEST(IsSameOrInside, ComparesWholeComponents) {
  // A trailing separator on either path leaves the answer unchanged, and a shared text prefix such
  // as "/a/bc" against "/a/b" does not count as containment.
  const struct {
    const char* inner;
    const char* root;
    bool inside;
  } cases[] = {
      {"/a/b", "/a/b", true},    {"/a/b/c/d", "/a/b", true},
      {"/a/b/", "/a/b", true},   {"/a/b/c", "/a/b/", true},
      {"/a/bc", "/a/b", false},  {"/a", "/a/b", false},
      {"/x/b/c", "/a/b", false}, {"/", "/a", false},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(is_same_or_inside(path_from_utf8(test.inner),
                                path_from_utf8(test.root)),
              test.inside)
        << test.inner << " in " << test.root;
  }
}

TEST(HostNames, ConvertBetweenHostAndArchiveText) {
  // The name holds a two-byte and a three-byte UTF-8 character, each becoming one UTF-16 unit, and
  // the conversion must round-trip.
  const fs::path name = path_from_utf8("\xC3\xBC\xE6\x96\x87.txt");
  EXPECT_EQ(host_name_to_utf16(name), std::u16string(u"\u00FC\u6587.txt"));
  EXPECT_EQ(host_name_from_utf16(u"\u00FC\u6587.txt"), name);
  EXPECT_EQ(display_path(name), "\xC3\xBC\xE6\x96\x87.txt");
}

#ifndef _WIN32
TEST(HostNames, RefuseBytesThatAreNotUtf8) {
  // Only POSIX hosts can hold such a name; host_name_to_utf16 refuses it, while display_path shows
  // the stray byte escaped.
  const fs::path name("bad\xFF.txt");
  EXPECT_FALSE(host_name_to_utf16(name));
  EXPECT_EQ(display_path(name), "bad<0xFF>.txt");
}
#endif

}  // namespace
}  // namespace onefile
