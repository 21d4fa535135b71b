/*
 * Tests run_main_module on the fake machine. On success, argc and argv reach the recorded run_code
 * and its result is returned; each failure exits with 2 before run_code runs.
 */
#include "launcher/run_main_module.h"

#include <string>
#include <vector>

#include "tests/unit/launcher_fixture.h"

using RunMainModuleTest = LauncherTest;

TEST_F(RunMainModuleTest, LoadsTheMainModuleAndReturnsWhatRunCodeReturns) {
  fake_add_file(u"C:\\T\\onefile_1_2\\main.dll", "MZ...run_code...");
  fake_set_run_code(recording_run_code);
  // 7 is chosen so the returned value is recognisably run_code's.
  run_code_record().result = 7;
  char16_t first[] = u"C:\\Apps\\tool.exe";
  char16_t second[] = u"two words";
  // Only the first argc entries reach run_code; the trailing null is not recorded.
  char16_t* argv[] = {first, second, nullptr};
  EXPECT_EQ(7, run_main_module(u"C:\\T\\onefile_1_2",
                               u"C:\\T\\onefile_1_2\\main.dll", 2, argv));
  EXPECT_EQ((std::vector<std::u16string>{first, second}),
            run_code_record().argv);
  ASSERT_EQ(1, fake_count(FakeCall::add_dll_directory));
  EXPECT_EQ(u"C:\\T\\onefile_1_2",
            fake_calls_of(FakeCall::add_dll_directory)[0].text);
  ASSERT_EQ(1, fake_count(FakeCall::load_library));
  EXPECT_EQ(u"C:\\T\\onefile_1_2\\main.dll",
            fake_calls_of(FakeCall::load_library)[0].text);
  // The load flags are recorded as the call's number.
  EXPECT_EQ((uint64_t)OS_LOAD_WITH_ALTERED_SEARCH_PATH,
            fake_calls_of(FakeCall::load_library)[0].number);
}

TEST_F(RunMainModuleTest, FailuresAreReportedAsWritten) {
  struct Case {
    const char* what;
    const char* content;  // null: no file
    std::string out, err;
  };
  // A missing file and a non-DLL fail in the load and report on standard error with the system's
  // message. A file that loads but lacks run_code reports on standard output.
  const Case cases[] = {
      {"missing main module", nullptr, "",
       "Error, load DLL. ([Error 126] The specified module could not be "
       "found.\r\n)\n"},
      {"not a DLL", "text", "",
       "Error, load DLL. ([Error 193] %1 is not a valid Win32 "
       "application.\r\n)\n"},
      {"no run_code", "MZ", "Error, DLL entry point not found.\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_launcher_and_machine();
    fake_set_run_code(recording_run_code);
    if (c.content) fake_add_file(u"C:\\T\\m.dll", c.content);
    EXPECT_EQ(exited(2), run_to_end([] {
                // argc 0 and a null argv are never read, since every case ends before run_code.
                return run_main_module(u"C:\\T", u"C:\\T\\m.dll", 0, nullptr);
              }));
    EXPECT_EQ(c.out, fake_stdout());
    EXPECT_EQ(c.err, fake_stderr());
    // No recorded call shows the launcher ended before reaching the entry point.
    EXPECT_EQ(0, run_code_record().calls);
  }
}
