#include "launcher/launcher_main.h"

#include <map>
#include <string>

#include "child/supervision.h"
#include "common/run_state.h"
#include "tests/unit/launcher_fixture.h"

namespace {

const std::u16string kOwnPath = u"C:\\Apps\\tool.exe";
const std::u16string kUnpack = u"C:\\Temp\\onefile_4242_134100000000000000";

const std::vector<ArchiveEntry> kEntries = {
    {u"main.dll", "MZ run_code"},
    {u"readme.txt", "hello"},
    {u"data\\a\\b.bin", std::string(40000, 'b')},
    {u"data\\empty", ""},
};

class LauncherMainTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    prepare_machine();
  }

  static void prepare_machine() {
    FakeMachine& machine = fake_machine();
    machine.module_path = kOwnPath;
    machine.argv = {u"tool", u"one", u"two words"};
    machine.command_line = u"tool one \"two words\"";
    machine.has_archive = true;
    machine.archive = make_archive(kEntries);
    machine.child.exit_code = 7;
    fake_add_file(kOwnPath, "MZ");
    fake_add_directory(u"C:\\Temp");
    fake_add_directory(u"C:\\Users\\ann");
  }

  // What the child saw of the unpack directory when it started.
  static std::vector<std::u16string>& seen_by_child() {
    static std::vector<std::u16string> seen;
    return seen;
  }
};

}  // namespace

TEST_F(LauncherMainTest, ParentUnpacksLaunchesTheChildAndCleansUp) {
  seen_by_child().clear();
  fake_machine().child.on_start = [](uint32_t) {
    seen_by_child() = fake_list_below(kUnpack);
  };
  EXPECT_EQ(returned(7), run_to_end([] { return launcher_main(); }));

  EXPECT_EQ(6u, seen_by_child().size()) << "4 files and 2 directories";
  EXPECT_FALSE(fake_exists(kUnpack)) << "removed after the child ended";
  EXPECT_EQ(u"4242", fake_env(u"" ONEFILE_ENV_PARENT));
  EXPECT_EQ(u"134100000000000000", fake_env(u"" ONEFILE_ENV_START));
  EXPECT_EQ(u"C:\\Apps", fake_env(u"" ONEFILE_ENV_DIRECTORY));
  EXPECT_EQ(u"tool", fake_env(u"" ONEFILE_ENV_ORIGINAL_ARGV0));
  EXPECT_NE(nullptr, fake_console_handler());
  ASSERT_EQ(1, fake_count(FakeCall::create_process));
  EXPECT_EQ(kOwnPath + u"|" + kOwnPath + u" one \"two words\"",
            fake_calls_of(FakeCall::create_process)[0].text);
  EXPECT_EQ(0, fake_open_handles());
  EXPECT_EQ(0, fake_handle_misuses());
  EXPECT_EQ("", fake_stdout() + fake_stderr());
}

TEST_F(LauncherMainTest, StagesComeInOrder) {
  launcher_main();
  std::vector<FakeCall> order;
  const FakeCall milestones[] = {FakeCall::argc,
                                 FakeCall::wargv,
                                 FakeCall::get_temp_path,
                                 FakeCall::find_resource,
                                 FakeCall::set_console_ctrl_handler,
                                 FakeCall::create_file,
                                 FakeCall::create_process,
                                 FakeCall::find_first_file};
  for (const FakeCallRecord& call : fake_calls()) {
    for (FakeCall milestone : milestones) {
      if (call.kind == milestone &&
          (order.empty() || order.back() != milestone)) {
        order.push_back(milestone);
      }
    }
  }
  EXPECT_EQ(std::vector<FakeCall>(std::begin(milestones), std::end(milestones)),
            order);
  // The marker is set before the directory is expanded.
  std::vector<FakeCallRecord> sets =
      fake_calls_of(FakeCall::set_environment_variable);
  ASSERT_GE(sets.size(), 2u);
  EXPECT_EQ(u"" ONEFILE_ENV_PARENT u"=4242", sets[0].text);
  EXPECT_EQ(u"" ONEFILE_ENV_START u"=134100000000000000", sets[1].text);
}

TEST_F(LauncherMainTest, ChildRunsTheMainModuleFromTheParentsDirectory) {
  fake_add_process(4242, kOwnPath);
  fake_machine().process_id = 5001;
  fake_set_env(u"" ONEFILE_ENV_PARENT, u"4242");
  fake_set_env(u"" ONEFILE_ENV_START, u"134100000000000000");
  fake_add_file(kUnpack + u"\\main.dll", "MZ run_code");
  fake_set_run_code(recording_run_code);
  run_code_record().result = -5;
  fake_machine().argv = {kOwnPath, u"one", u"two words"};

  EXPECT_EQ(returned((uint32_t)-5), run_to_end([] { return launcher_main(); }));
  EXPECT_EQ((std::vector<std::u16string>{kOwnPath, u"one", u"two words"}),
            run_code_record().argv);
  EXPECT_EQ(nullptr, fake_console_handler()) << "the child registers nothing";
  EXPECT_EQ(0, fake_count(FakeCall::create_directory));
  for (const FakeCallRecord& open : fake_calls_of(FakeCall::create_file)) {
    EXPECT_EQ(0u, open.number) << "only queries of the two paths";
  }
  EXPECT_EQ(0, fake_count(FakeCall::create_process));
  EXPECT_EQ(0, fake_count(FakeCall::set_environment_variable));
  EXPECT_EQ(std::vector<std::u16string>{kUnpack + u"\\main.dll"},
            fake_list_below(kUnpack));
}

TEST_F(LauncherMainTest, ChildWithDamagedHeaderEndsLikeAParent) {
  fake_add_process(4242, kOwnPath);
  fake_set_env(u"" ONEFILE_ENV_PARENT, u"4242");
  fake_machine().archive[2] = 'Y';
  EXPECT_EQ(exited(2), run_to_end([] { return launcher_main(); }));
  EXPECT_EQ("Error, couldn't find attached data header.\n", fake_stdout());
}

TEST_F(LauncherMainTest, ChildOfAnEmptyArchiveDoesNotBecomeAParent) {
  fake_add_process(4242, kOwnPath);
  fake_set_env(u"" ONEFILE_ENV_PARENT, u"4242");
  fake_machine().archive = make_archive({});
  EXPECT_EQ(exited(2), run_to_end([] { return launcher_main(); }));
  EXPECT_EQ("Error, attached data holds no files.\n", fake_stdout());
  EXPECT_EQ(0, fake_count(FakeCall::create_process));
}

TEST_F(LauncherMainTest, FailedExpansionAbortsAfterLocatingTheArchive) {
  fake_machine().temp_path = u"C:\\" + std::u16string(4088, u't') + u"\\";
  EXPECT_EQ(aborted(), run_to_end([] { return launcher_main(); }));
  EXPECT_EQ(
      "Error, couldn't runtime expand spec '{TEMP}\\onefile_{PID}_{TIME}'.\n",
      fake_stderr());
  EXPECT_EQ(1, fake_count(FakeCall::find_resource));
  EXPECT_EQ(0, fake_count(FakeCall::set_console_ctrl_handler));
}

TEST_F(LauncherMainTest, DamagedHeaderLeavesNothingOnDisk) {
  fake_machine().archive[0] = 'X';
  EXPECT_EQ(exited(2), run_to_end([] { return launcher_main(); }));
  EXPECT_EQ("Error, couldn't find attached data header.\n", fake_stdout());
  EXPECT_FALSE(fake_exists(kUnpack));
  EXPECT_FALSE(unpack_started.load());
}

TEST_F(LauncherMainTest, ControlEventBeforeUnpackingRemovesNothing) {
  fake_machine().archive[1] = '!';
  run_to_end([] { return launcher_main(); });
  fake_add_directory(kUnpack);  // as if something were there
  ASSERT_NE(nullptr, fake_console_handler());
  EXPECT_EQ(0, fake_console_handler()(0));
  EXPECT_TRUE(fake_exists(kUnpack));
  EXPECT_EQ(0, fake_count(FakeCall::find_first_file));
}

// Every platform call of a whole parent run, made to fail in turn: the run
// ends as written for that call, and never otherwise.
TEST_F(LauncherMainTest, AFaultAtEachPlatformCallEndsAsWritten) {
  ASSERT_EQ(returned(7), run_to_end([] { return launcher_main(); }));
  const std::vector<FakeCallRecord> calls = fake_calls();

  struct Allowed {
    std::vector<Outcome> outcomes;
    std::string output;  // expected start of standard output + error
  };
  const Allowed unaffected = {{returned(7)}, ""};
  const std::map<FakeCall, Allowed> expected = {
      {FakeCall::mbstowcs_byte, {{aborted()}, ""}},
      {FakeCall::allocate, {{returned(7), aborted()}, ""}},
      {FakeCall::find_resource,
       {{exited(2)}, "Error, couldn't find attached data.\n"}},
      {FakeCall::load_resource,
       {{exited(2)}, "Error, couldn't find attached data.\n"}},
      {FakeCall::lock_resource,
       {{exited(2)}, "Error, couldn't find attached data.\n"}},
      {FakeCall::sizeof_resource,
       {{exited(2)}, "Error, couldn't find attached data header.\n"}},
      {FakeCall::create_file, {{exited(2)}, "Error, failed to open '"}},
      {FakeCall::write_file,
       {{exited(2)}, "Error, couldn't unpack file to target path. ([Error 5]"}},
      {FakeCall::create_directory, {{returned(7), exited(2)}, ""}},
      {FakeCall::get_module_file_name, {{returned(7), aborted()}, ""}},
      {FakeCall::create_process,
       {{exited(2)}, "Error, couldn't launch child ([Error 5]"}},
      {FakeCall::wait_for_single_object, {{returned(7), returned(259)}, ""}},
      {FakeCall::get_exit_code_process, {{returned(1)}, ""}},
      {FakeCall::get_temp_path,
       {{aborted()},
        "Error, couldn't runtime expand spec "
        "'{TEMP}\\onefile_{PID}_{TIME}'.\n"}},
      {FakeCall::get_folder_path,
       {{aborted()}, "Error, couldn't runtime expand spec '{HOME}'.\n"}},
      {FakeCall::set_console_ctrl_handler,
       {{exited(2)}, "Error, failed to register signal handler.\n"}},
      {FakeCall::command_line_to_argv, {{aborted()}, ""}},
  };

  std::map<FakeCall, int> seen;
  for (const FakeCallRecord& call : calls) {
    int nth = ++seen[call.kind];
    SCOPED_TRACE(std::string(fake_call_name(call.kind)) + " #" +
                 std::to_string(nth));
    reset_launcher_and_machine();
    prepare_machine();
    fake_fail_call(call.kind, nth, OS_ERROR_ACCESS_DENIED);
    Outcome outcome = run_to_end([] { return launcher_main(); });
    auto found = expected.find(call.kind);
    const Allowed& allowed =
        found == expected.end() ? unaffected : found->second;
    EXPECT_NE(
        allowed.outcomes.end(),
        std::find(allowed.outcomes.begin(), allowed.outcomes.end(), outcome))
        << outcome;
    EXPECT_EQ(allowed.output,
              (fake_stdout() + fake_stderr()).substr(0, allowed.output.size()));
    EXPECT_EQ(0, fake_handle_misuses());
  }
}
