/*
 * Tests the child command line through built: a table of single arguments placed after a fixed
 * first one, a worked line, the capacity limit where one unit more aborts, and random rounds that
 * the platform's split must turn back into the arguments without the empty ones.
 */
#include "supervision/command_line.h"

#include <random>
#include <string>
#include <vector>

#include "tests/unit/launcher_fixture.h"
#include "tests/unit/random_arguments.h"

using CommandLineTest = LauncherTest;

// The vector is taken by value so that each string's data() is a writable char16_t*, as the
// parameter type asks, and the result is copied out of the shared buffer.
static std::u16string built(std::vector<std::u16string> arguments) {
  std::vector<char16_t*> pointers;
  for (std::u16string& argument : arguments)
    pointers.push_back(argument.data());
  build_child_command_line(pointers.data(), (int32_t)pointers.size());
  return child_command_line();
}

TEST_F(CommandLineTest, QuotingTable) {
  struct Case {
    std::u16string argument, appended;
  };
  // Each expected text is what follows "p " on the line; the empty argument adds nothing, so its
  // line is "p " alone.
  const Case cases[] = {
      {u"abc", u"abc"},
      {u"C:\\dir\\", u"C:\\dir\\"},
      {u"a b", u"\"a b\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"a\\\"b", u"\"a\\\\\\\"b\""},
      {u"a\\\\b c", u"\"a\\\\b c\""},
      {u"C:\\my dir\\", u"\"C:\\my dir\\\\\""},
      {u"", u""},
      {u"x\\\\\\\"", u"\"x\\\\\\\\\\\\\\\"\""},  // three backslashes, quote
      {u"end\\\\ ", u"\"end\\\\ \""},
      {u"a b\\\\", u"\"a b\\\\\\\\\""},
      {u"tab\there", u"\"tab\there\""},
      {u"line\nfeed", u"\"line\nfeed\""},
      {u"vertical\vtab", u"\"vertical\vtab\""},
      {u"\"", u"\"\\\"\""},
      {u"caf\u00e9 \u6587", u"\"caf\u00e9 \u6587\""},
      {u"caf\u00e9\\\u6587", u"caf\u00e9\\\u6587"},
      {u"\\\\server\\share", u"\\\\server\\share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.argument));
    EXPECT_EQ(utf8(u"p " + c.appended), utf8(built({u"p", c.argument})));
  }
}

TEST_F(CommandLineTest, WorkedExample) {
  EXPECT_EQ(
      u"\"D:\\work dir\\app.exe\" one \"two words\"  \"x\\\"y\"",
      built({u"D:\\work dir\\app.exe", u"one", u"two words", u"", u"x\"y"}));
  EXPECT_EQ(u"C:\\app.exe a", built({u"C:\\app.exe", u"a"}));
}

TEST_F(CommandLineTest, LineOf32767CharactersFitsAndOneMoreAborts) {
  // "C:\a.e" and a space take 7 characters; a quoted argument 2 more.
  const size_t room = CHILD_COMMAND_LINE_CAPACITY - 1 - 7;
  // Plain: 6 units of "C:\a.e", a space and 32760 units make 32767, the buffer less its
  // terminator.
  std::u16string plain(room, u'a');
  // The leading space forces quotes: 1 + 32757 units plus two quotes again make 32760.
  std::u16string quoted = u" " + std::u16string(room - 3, u'a');
  for (const std::u16string& longest : {plain, quoted}) {
    EXPECT_EQ(CHILD_COMMAND_LINE_CAPACITY - 1,
              (int)built({u"C:\\a.e", longest}).size());
    std::u16string one_more = longest + u"a";
    EXPECT_EQ(aborted(), run_void_to_end([&] {
                built({u"C:\\a.e", one_more});
              }));
  }
}

// Splitting the built line by the platform's rules gives the arguments back,
// without the empty ones.
TEST_F(CommandLineTest, RoundTripThroughTheStandardSplit) {
  // A fixed seed makes the 3000 rounds the same on every run, so a failing line repeats.
  std::mt19937 random(20261215);
  for (int round = 0; round < 3000; round++) {
    std::vector<std::u16string> arguments = random_arguments(random);
    std::u16string line = built(arguments);
    int32_t split_count = 0;
    char16_t** split = os_command_line_to_argv(line.c_str(), &split_count);
    std::vector<std::u16string> actual(split, split + split_count);
    ASSERT_EQ(without_empty(arguments), actual) << utf8(line);
  }
}
