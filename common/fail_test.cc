/*
 * Tests the failure exits by running each call to its end under the fixture. Each check compares
 * the outcome (exit code 2 or the abort) with what reached standard output and standard error. The
 * system-error cases also check which code was passed to the message lookup.
 */
#include "common/fail.h"

#include "tests/unit/launcher_fixture.h"

using FailTest = LauncherTest;

TEST_F(FailTest, FatalMessageWritesTheLineToStandardOutputAndExitsWith2) {
  EXPECT_EQ(exited(2), run_void_to_end([] {
              fatal_message("Error, couldn't find attached data header.");
            }));
  EXPECT_EQ("Error, couldn't find attached data header.\n", fake_stdout());
  EXPECT_EQ("", fake_stderr());
}

TEST_F(FailTest, SystemErrorCarriesTheCodeAndTheSystemsText) {
  struct Case {
    uint32_t code;
    const char* expected;
  };
  // For the second case, 0xC0000135 is 3221225781 unsigned; as int32_t that is 3221225781 -
  // 4294967296 = -1073741515, and the lookup gives no text, so NO_SYSTEM_TEXT stands in.
  const Case cases[] = {
      {193,
       "Error, load DLL. ([Error 193] %1 is not a valid Win32 "
       "application.\r\n)\n"},
      // %ld of a code with its top bit set.
      {0xC0000135u,
       "Error, load DLL. ([Error -1073741515] no text for this "
       "code)\n"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh fixture, so standard error and the recorded calls hold only
    // this case's output.
    reset_launcher_and_machine();
    EXPECT_EQ(exited(2), run_void_to_end([&] {
                fatal_system_error("Error, load DLL.", c.code);
              }));
    EXPECT_EQ(c.expected, fake_stderr());
    EXPECT_EQ("", fake_stdout());
    ASSERT_EQ(1u, fake_calls_of(FakeCall::format_message).size());
    EXPECT_EQ(c.code, fake_calls_of(FakeCall::format_message)[0].number);
  }
}

TEST_F(FailTest, PrintSystemErrorDoesNotEnd) {
  print_system_error("Error, couldn't launch child", 2);
  EXPECT_EQ(
      "Error, couldn't launch child ([Error 2] The system cannot find the file "
      "specified.\r\n)\n",
      fake_stderr());
}

TEST_F(FailTest, PathMessagesCarryTheWholePathAndEndAsWritten) {
  // The path mixes ASCII with two-byte and three-byte UTF-8 characters, so the expected message
  // shows every character carried through whole.
  const std::u16string path = u"C:\\T\\onefile_1_2\\d\u00e9j\u00e0\\\u6587.txt";
  EXPECT_EQ(exited(2),
            run_void_to_end([&] { fatal_open_for_writing(path.c_str()); }));
  EXPECT_EQ("Error, failed to open '" + utf8(path) + "' for writing.\n",
            fake_stderr());

  reset_launcher_and_machine();
  EXPECT_EQ(aborted(), run_void_to_end([] { fatal_expand_spec(u"{HOME}"); }));
  EXPECT_EQ("Error, couldn't runtime expand spec '{HOME}'.\n", fake_stderr());
}

TEST_F(FailTest, SilentAbortWritesNothing) {
  EXPECT_EQ(aborted(), run_void_to_end([] { silent_abort(); }));
  EXPECT_EQ("", fake_stdout() + fake_stderr());
}
