/*
 * Tests decide_role, publish_child_environment and refuse_overlong_own_path on the fake machine
 * that LauncherTest provides. RoleTest sets up the own executable, a second executable, a live
 * process running each one, and an inherited start stamp. Every table case resets the machine and
 * reruns SetUp before it sets its marker. Results go through run_to_end, so an abort or exit
 * becomes an Outcome the test can compare.
 */
#include "launcher/role.h"

#include <string>

#include "tests/unit/launcher_fixture.h"

namespace {

const std::u16string kOwnPath = u"C:\\Apps\\tool.exe";
// One more than kNow, so a test can tell a kept stamp from one freshly published.
const std::u16string kInheritedStamp = u"134100000000000001";
// The fake machine's time now.
const std::u16string kNow = u"134100000000000000";

class RoleTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    fake_machine().module_path = kOwnPath;
    fake_add_file(kOwnPath, "MZ");
    fake_add_file(u"C:\\Other\\other.exe", "MZ");
    // Process 1000 runs this executable and 2000 runs another; no process 3000 exists, which the
    // "no such process" case relies on.
    fake_add_process(1000, kOwnPath);
    fake_add_process(2000, u"C:\\Other\\other.exe");
    fake_set_env(u"" ONEFILE_ENV_START, kInheritedStamp);
  }
};

}  // namespace

TEST_F(RoleTest, RoleTable) {
  struct Case {
    const char* what;
    const char16_t* marker;  // null: absent
    // An empty marker counts as absent and keeps the stamp. A marker that is present but rejected
    // unsets both variables, so the parent then publishes the time now.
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
    // SetUp runs again after the reset, so every case starts from the same processes, files and
    // inherited stamp.
    SetUp();
    if (c.marker) fake_set_env(u"" ONEFILE_ENV_PARENT, c.marker);
    Outcome outcome = run_to_end([] { return decide_role(); });
    if (c.expect == Case::child) {
      // returned(1) is decide_role's true.
      EXPECT_EQ(returned(1), outcome);
      EXPECT_EQ(u"1000", fake_env(u"" ONEFILE_ENV_PARENT));
      // A child writes no variables, so the marker keeps the parent's id.
      EXPECT_EQ(0, fake_count(FakeCall::set_environment_variable));
      EXPECT_EQ(0, fake_open_handles());
      continue;
    }
    EXPECT_EQ(returned(0), outcome);
    // A parent publishes its own process id, 4242 on the fake machine, as the new marker.
    EXPECT_EQ(u"4242", fake_env(u"" ONEFILE_ENV_PARENT));
    // For a rejected marker, the stamp was unset first, so decide_role finds none and publishes
    // kNow. An absent or empty marker leaves the inherited stamp in place.
    EXPECT_EQ(c.expect == Case::parent_keeps_stamp ? kInheritedStamp : kNow,
              fake_env(u"" ONEFILE_ENV_START));
    EXPECT_EQ(0, fake_open_handles());
  }
}

TEST_F(RoleTest, UnreadableImagePathMakesAParent) {
  fake_set_env(u"" ONEFILE_ENV_PARENT, u"1000");
  // The image-name query fails, so marker_names_parent must close the process handle it opened
  // before returning false; the open-handle check covers that path.
  fake_fail_call(FakeCall::get_process_image_name, 1, 5);
  EXPECT_FALSE(decide_role());
  EXPECT_EQ(u"4242", fake_env(u"" ONEFILE_ENV_PARENT));
  EXPECT_EQ(kNow, fake_env(u"" ONEFILE_ENV_START));
  EXPECT_EQ(0, fake_open_handles());
}

// The stamp is published next to the marker, before the unpack directory is
// expanded from both; an empty one counts as none.
TEST_F(RoleTest, ParentWithoutAStampPublishesTheTimeNowAfterItsMarker) {
  for (const char16_t* stamp : {(const char16_t*)nullptr, u""}) {
    SCOPED_TRACE(stamp == nullptr ? "absent" : "empty");
    reset_launcher_and_machine();
    if (stamp != nullptr) fake_set_env(u"" ONEFILE_ENV_START, stamp);
    EXPECT_FALSE(decide_role());
    std::vector<FakeCallRecord> sets =
        fake_calls_of(FakeCall::set_environment_variable);
    // Exactly two writes in this order: the marker first, then the stamp.
    ASSERT_EQ(2u, sets.size());
    EXPECT_EQ(u"" ONEFILE_ENV_PARENT u"=4242", sets[0].text);
    EXPECT_EQ(u"" ONEFILE_ENV_START u"=" + kNow, sets[1].text);
  }
}

TEST_F(RoleTest, ParentWhoseFileCannotBeOpenedAborts) {
  // The process exists, but its image file does not, so resolving the final path of its image ends
  // the run instead of deciding a role.
  fake_add_process(5000, u"C:\\gone\\tool.exe");
  fake_set_env(u"" ONEFILE_ENV_PARENT, u"5000");
  EXPECT_EQ(aborted(), run_to_end([] { return decide_role(); }));
}

TEST_F(RoleTest, ParentSpelledDifferentlyIsRecognised) {
  fake_add_process(1001, u"c:\\apps\\TOOL.exe");
  // The final path turns the differently cased name into the own path with its long-path prefix,
  // so the two compare equal.
  fake_set_final_path(u"c:\\apps\\TOOL.exe", u"\\\\?\\C:\\Apps\\tool.exe");
  fake_set_env(u"" ONEFILE_ENV_PARENT, u"1001");
  EXPECT_TRUE(decide_role());
}

TEST_F(RoleTest, ChildEnvironmentNamesTheShortModuleDirectoryAndArgv0) {
  fake_machine().module_path = u"C:\\Program Files\\App\\tool.exe";
  fake_add_file(u"C:\\Program Files\\App\\tool.exe", "MZ");
  // The published directory uses the short form of the module's folder, with the file name cut off
  // at the last backslash.
  fake_set_short_directory(u"C:\\Program Files", u"C:\\PROGRA~1");
  publish_child_environment(u"tool");
  EXPECT_EQ(u"C:\\PROGRA~1\\App", fake_env(u"" ONEFILE_ENV_DIRECTORY));
  EXPECT_EQ(u"tool", fake_env(u"" ONEFILE_ENV_ORIGINAL_ARGV0));

  reset_launcher_and_machine();
  // With no backslash there is nothing to cut, so the whole module path is published as the
  // directory.
  fake_machine().module_path = u"tool.exe";
  publish_child_environment(u"x");
  EXPECT_EQ(u"tool.exe", fake_env(u"" ONEFILE_ENV_DIRECTORY));
}

TEST_F(RoleTest, OverlongOwnPathIsRefused) {
  // "C:\" plus 2036 units is 2039, one below the limit of 2048 - 8 = 2040; one_more reaches 2040
  // and is refused.
  std::u16string longest =
      u"C:\\" + std::u16string(PARENT_IMAGE_PATH_CAPACITY - 12, u'p');
  EXPECT_EQ(returned(0), run_void_to_end([&] {
              refuse_overlong_own_path(longest.c_str());
            }));
  std::u16string one_more = longest + u"p";
  EXPECT_EQ(exited(2), run_void_to_end([&] {
              refuse_overlong_own_path(one_more.c_str());
            }));
  // The refusal goes to standard output with a newline, and the run exits with 2.
  EXPECT_EQ("Error, the program's path is too long.\n", fake_stdout());
}
