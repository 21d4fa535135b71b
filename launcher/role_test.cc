#include "launcher/role.h"

#include <string>

#include "common/run_state.h"
#include "common/text.h"
#include "tests/unit/launcher_fixture.h"

namespace {

const std::u16string kOwnPath = u"C:\\Apps\\tool.exe";

class RoleTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    fake_machine().module_path = kOwnPath;
    fake_add_file(kOwnPath, "MZ");
    fake_add_file(u"C:\\Other\\other.exe", "MZ");
    fake_add_process(1000, kOwnPath);
    fake_add_process(2000, u"C:\\Other\\other.exe");
    fake_set_env(u"" ONEFILE_ENV_START, u"134100000000000001");
  }
};

}  // namespace

TEST_F(RoleTest, RoleTable) {
  struct Case {
    const char* what;
    const char16_t* marker;  // null: absent
    enum { parent_keeps_stamp, parent_removes_both, child, aborts } expect;
  };
  const Case cases[] = {
      {"absent", nullptr, Case::parent_keeps_stamp},
      {"empty", u"", Case::parent_keeps_stamp},
      {"not a number", u"abc", Case::parent_removes_both},
      {"characters after the number", u"1000x", Case::parent_removes_both},
      {"out of range", u"4294967296", Case::parent_removes_both},
      {"leading blank", u" 1000", Case::parent_removes_both},
      {"sign", u"+1000", Case::parent_removes_both},
      {"leading zero", u"01000", Case::parent_removes_both},
      {"no such process", u"3000", Case::parent_removes_both},
      {"another executable", u"2000", Case::parent_removes_both},
      {"the same executable", u"1000", Case::child},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_launcher_and_machine();
    SetUp();
    if (c.marker) fake_set_env(u"" ONEFILE_ENV_PARENT, c.marker);
    Outcome outcome = run_to_end([] { return decide_role(); });
    if (c.expect == Case::child) {
      EXPECT_EQ(returned(1), outcome);
      EXPECT_EQ(u"1000", fake_env(u"" ONEFILE_ENV_PARENT));
      EXPECT_EQ(0, fake_count(FakeCall::set_environment_variable));
      EXPECT_EQ(0, fake_open_handles());
      continue;
    }
    EXPECT_EQ(returned(0), outcome);
    EXPECT_EQ(u"4242", fake_env(u"" ONEFILE_ENV_PARENT));
    EXPECT_EQ(c.expect == Case::parent_keeps_stamp,
              fake_has_env(u"" ONEFILE_ENV_START));
    EXPECT_EQ(0, fake_open_handles());
  }
}

TEST_F(RoleTest, UnreadableImagePathMakesAParent) {
  fake_set_env(u"" ONEFILE_ENV_PARENT, u"1000");
  fake_fail_call(FakeCall::get_process_image_name, 1, 5);
  EXPECT_FALSE(decide_role());
  EXPECT_EQ(u"4242", fake_env(u"" ONEFILE_ENV_PARENT));
  EXPECT_FALSE(fake_has_env(u"" ONEFILE_ENV_START));
  EXPECT_EQ(0, fake_open_handles());
}

TEST_F(RoleTest, ParentWhoseFileCannotBeOpenedAborts) {
  fake_add_process(5000, u"C:\\gone\\tool.exe");
  fake_set_env(u"" ONEFILE_ENV_PARENT, u"5000");
  EXPECT_EQ(aborted(), run_to_end([] { return decide_role(); }));
}

TEST_F(RoleTest, ParentSpelledDifferentlyIsRecognised) {
  fake_add_process(1001, u"c:\\apps\\TOOL.exe");
  fake_set_final_path(u"c:\\apps\\TOOL.exe", u"\\\\?\\C:\\Apps\\tool.exe");
  fake_set_env(u"" ONEFILE_ENV_PARENT, u"1001");
  EXPECT_TRUE(decide_role());
}

TEST_F(RoleTest, ChildLoadsTheMainModuleAndReturnsWhatRunCodeReturns) {
  fake_add_file(u"C:\\T\\onefile_1_2\\main.dll", "MZ...run_code...");
  copy_bounded(unpack_directory, u"C:\\T\\onefile_1_2",
               UNPACK_DIRECTORY_CAPACITY);
  copy_bounded(main_module_path, u"C:\\T\\onefile_1_2\\main.dll",
               MAIN_MODULE_PATH_CAPACITY);
  fake_set_run_code(recording_run_code);
  run_code_record().result = 7;
  char16_t first[] = u"C:\\Apps\\tool.exe";
  char16_t second[] = u"two words";
  char16_t* argv[] = {first, second, nullptr};
  EXPECT_EQ(7, run_main_module(2, argv));
  EXPECT_EQ((std::vector<std::u16string>{first, second}),
            run_code_record().argv);
  ASSERT_EQ(1, fake_count(FakeCall::add_dll_directory));
  EXPECT_EQ(u"C:\\T\\onefile_1_2",
            fake_calls_of(FakeCall::add_dll_directory)[0].text);
  ASSERT_EQ(1, fake_count(FakeCall::load_library));
  EXPECT_EQ((uint64_t)OS_LOAD_WITH_ALTERED_SEARCH_PATH,
            fake_calls_of(FakeCall::load_library)[0].number);
}

TEST_F(RoleTest, ChildFailuresAreReportedAsWritten) {
  struct Case {
    const char* what;
    const char* content;  // null: no file
    std::string out, err;
  };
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
    copy_bounded(main_module_path, u"C:\\T\\m.dll", MAIN_MODULE_PATH_CAPACITY);
    EXPECT_EQ(exited(2),
              run_to_end([] { return run_main_module(0, nullptr); }));
    EXPECT_EQ(c.out, fake_stdout());
    EXPECT_EQ(c.err, fake_stderr());
    EXPECT_EQ(0, run_code_record().calls);
  }
}

TEST_F(RoleTest, ChildEnvironmentNamesTheShortModuleDirectoryAndArgv0) {
  fake_machine().module_path = u"C:\\Program Files\\App\\tool.exe";
  fake_add_file(u"C:\\Program Files\\App\\tool.exe", "MZ");
  fake_set_short_directory(u"C:\\Program Files", u"C:\\PROGRA~1");
  set_child_environment(u"tool");
  EXPECT_EQ(u"C:\\PROGRA~1\\App", fake_env(u"" ONEFILE_ENV_DIRECTORY));
  EXPECT_EQ(u"tool", fake_env(u"" ONEFILE_ENV_ORIGINAL_ARGV0));

  reset_launcher_and_machine();
  fake_machine().module_path = u"tool.exe";
  set_child_environment(u"x");
  EXPECT_EQ(u"tool.exe", fake_env(u"" ONEFILE_ENV_DIRECTORY));
}

TEST_F(RoleTest, OverlongOwnPathIsRefused) {
  std::u16string longest =
      u"C:\\" + std::u16string(PARENT_IMAGE_PATH_CAPACITY - 12, u'p');
  fake_machine().module_path = longest;
  EXPECT_EQ(returned(0), run_void_to_end([] { refuse_overlong_own_path(); }));

  reset_launcher_and_machine();
  fake_machine().module_path = longest + u"p";
  EXPECT_EQ(exited(2), run_void_to_end([] { refuse_overlong_own_path(); }));
  EXPECT_EQ("Error, the program's path is too long.\n", fake_stdout());
}
