#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "supervision/shared_state.h"
#include "supervision/supervision.h"
#include "tests/unit/launcher_fixture.h"

namespace {

const std::u16string kOwnPath = u"C:\\Apps\\tool.exe";
const std::u16string kUnpack = u"C:\\Temp\\onefile_4242_134100000000000000";
// What a child of the parent 4242 started at another time than the fake
// machine's now finds.
const std::u16string kChildStamp = u"134100000000000001";
const std::u16string kChildUnpack =
    u"C:\\Temp\\onefile_4242_134100000000000001";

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

  // A start as the child of the live parent 4242, which runs this same
  // executable and has unpacked the main module; run_code returns -5.
  static void prepare_child() {
    prepare_machine();
    fake_add_process(4242, kOwnPath);
    fake_machine().process_id = 5001;
    fake_machine().argv = {kOwnPath, u"one", u"two words"};
    fake_set_env(u"" ONEFILE_ENV_PARENT, u"4242");
    fake_set_env(u"" ONEFILE_ENV_START, kChildStamp);
    fake_add_file(kChildUnpack + u"\\main.dll", "MZ run_code");
    fake_set_run_code(recording_run_code);
    run_code_record().result = -5;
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
  reset_launcher_and_machine();
  prepare_child();
  EXPECT_EQ(returned((uint32_t)-5), run_to_end([] { return launcher_main(); }));
  EXPECT_EQ((std::vector<std::u16string>{kOwnPath, u"one", u"two words"}),
            run_code_record().argv);
  ASSERT_EQ(1, fake_count(FakeCall::load_library));
  EXPECT_EQ(kChildUnpack + u"\\main.dll",
            fake_calls_of(FakeCall::load_library)[0].text);
  EXPECT_EQ(nullptr, fake_console_handler()) << "the child registers nothing";
  EXPECT_EQ(0, fake_count(FakeCall::create_directory));
  for (const FakeCallRecord& open : fake_calls_of(FakeCall::create_file)) {
    EXPECT_EQ(0u, open.number) << "only queries of the two paths";
  }
  EXPECT_EQ(0, fake_count(FakeCall::create_process));
  EXPECT_EQ(0, fake_count(FakeCall::set_environment_variable));
  EXPECT_EQ(std::vector<std::u16string>{kChildUnpack + u"\\main.dll"},
            fake_list_below(kChildUnpack));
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
  EXPECT_FALSE(shared_unpack_started.load());
}

// The profile folder, which ends every climb of directory creation, is
// looked up once the archive's header is known good and before any entry is
// read: without it nothing is written.
TEST_F(LauncherMainTest, HomeFolderThatCannotBeHadAbortsBeforeAnyWrite) {
  fake_fail_call(FakeCall::get_folder_path, 1, 0);
  EXPECT_EQ(aborted(), run_to_end([] { return launcher_main(); }));
  EXPECT_EQ("Error, couldn't runtime expand spec '{HOME}'.\n", fake_stderr());
  EXPECT_EQ(0, fake_count(FakeCall::create_directory));
  EXPECT_EQ(0, fake_count(FakeCall::create_file));
  EXPECT_FALSE(fake_exists(kUnpack));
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

// How a run may end when one platform call fails: with this outcome, and
// its standard output and error starting with this text.
struct Ending {
  Outcome outcome;
  std::string output_start;
};

// Every platform call of the run that `prepare` sets up, made to fail in
// turn: the run ends as `expected` lists for that kind of call, as
// `unaffected` for a kind it does not list, and never otherwise.
static void sweep_faults(
    void (*prepare)(), const Ending& unaffected,
    const std::map<FakeCall, std::vector<Ending>>& expected) {
  reset_launcher_and_machine();
  prepare();
  ASSERT_EQ(unaffected.outcome, run_to_end([] { return launcher_main(); }));
  Outcome outcome = returned(0);
  each_call_failing(
      prepare, [&] { outcome = run_to_end([] { return launcher_main(); }); },
      [&](FakeCall failed) {
        std::string output = fake_stdout() + fake_stderr();
        auto found = expected.find(failed);
        const std::vector<Ending> allowed =
            found == expected.end() ? std::vector<Ending>{unaffected}
                                    : found->second;
        bool as_written = false;
        for (const Ending& ending : allowed) {
          as_written |= ending.outcome == outcome &&
                        output.compare(0, ending.output_start.size(),
                                       ending.output_start) == 0;
        }
        EXPECT_TRUE(as_written) << outcome << ": " << output;
        EXPECT_EQ(0, fake_handle_misuses());
      });
}

TEST_F(LauncherMainTest, AFaultAtEachPlatformCallOfAParentEndsAsWritten) {
  const std::string cannot_expand =
      "Error, couldn't runtime expand spec '{TEMP}\\onefile_{PID}_{TIME}'.\n";
  sweep_faults(
      prepare_machine, {returned(7), ""},
      {
          {FakeCall::mbstowcs_byte, {{aborted(), ""}}},
          {FakeCall::allocate, {{returned(7), ""}, {aborted(), ""}}},
          {FakeCall::find_resource,
           {{exited(2), "Error, couldn't find attached data.\n"}}},
          {FakeCall::load_resource,
           {{exited(2), "Error, couldn't find attached data.\n"}}},
          {FakeCall::lock_resource,
           {{exited(2), "Error, couldn't find attached data.\n"}}},
          {FakeCall::sizeof_resource,
           {{exited(2), "Error, couldn't find attached data header.\n"}}},
          {FakeCall::create_file, {{exited(2), "Error, failed to open '"}}},
          {FakeCall::write_file,
           {{exited(2),
             "Error, couldn't unpack file to target path. ([Error 5]"}}},
          {FakeCall::create_directory,
           {{returned(7), ""}, {exited(2), "Error, failed to open '"}}},
          {FakeCall::get_module_file_name,
           {{returned(7), ""}, {aborted(), ""}}},
          {FakeCall::create_process,
           {{exited(2), "Error, couldn't launch child ([Error 5]"}}},
          // A failed wait reads the exit code of a child still running.
          {FakeCall::wait_for_single_object,
           {{returned(7), ""}, {returned(259), ""}}},
          {FakeCall::get_exit_code_process, {{returned(1), ""}}},
          {FakeCall::get_temp_path, {{aborted(), cannot_expand}}},
          {FakeCall::get_folder_path,
           {{aborted(), "Error, couldn't runtime expand spec '{HOME}'.\n"}}},
          {FakeCall::set_console_ctrl_handler,
           {{exited(2), "Error, failed to register signal handler.\n"}}},
          {FakeCall::command_line_to_argv, {{aborted(), ""}}},
      });
}

// The same over a whole child run: the marker check, the process query, the
// image name, the load and the entry lookup. A child that cannot tell its
// parent becomes a parent itself (its launched child ends with 7); one that
// expands another unpack directory finds no main module there.
TEST_F(LauncherMainTest, AFaultAtEachPlatformCallOfAChildEndsAsWritten) {
  const Ending as_parent = {returned(7), ""};
  const Ending elsewhere = {exited(2), "Error, load DLL. ([Error 126]"};
  sweep_faults(
      prepare_child, {returned((uint32_t)-5), ""},
      {
          {FakeCall::mbstowcs_byte, {{aborted(), ""}}},
          {FakeCall::allocate, {as_parent, elsewhere, {aborted(), ""}}},
          {FakeCall::get_environment_variable, {as_parent, elsewhere}},
          {FakeCall::open_process, {as_parent}},
          {FakeCall::get_process_image_name, {as_parent}},
          // The parent's file and the own one must open for their final
          // paths; no module path at all opens nothing.
          {FakeCall::create_file, {{aborted(), ""}}},
          {FakeCall::get_module_file_name, {{aborted(), ""}}},
          {FakeCall::get_temp_path,
           {{aborted(),
             "Error, couldn't runtime expand spec "
             "'{TEMP}\\onefile_{PID}_{TIME}'.\n"}}},
          {FakeCall::find_resource,
           {{exited(2), "Error, couldn't find attached data.\n"}}},
          {FakeCall::load_resource,
           {{exited(2), "Error, couldn't find attached data.\n"}}},
          {FakeCall::lock_resource,
           {{exited(2), "Error, couldn't find attached data.\n"}}},
          {FakeCall::sizeof_resource,
           {{exited(2), "Error, couldn't find attached data header.\n"}}},
          {FakeCall::load_library,
           {{exited(2), "Error, load DLL. ([Error 5]"}}},
          {FakeCall::get_proc_address,
           {{exited(2), "Error, DLL entry point not found.\n"}}},
      });
}

// A clean-up that begins while the parent unpacks stops the unpacking for
// good: the main thread looks between files and between chunks, closes what
// it writes and lets the clean-up remove all of it; it then starts no child
// and ends as a stopped run ends.
class StopTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    prepare();
  }

  // Forty files of three chunks each beside the main module.
  static void prepare() {
    FakeMachine& machine = fake_machine();
    machine.module_path = kOwnPath;
    machine.command_line = u"tool";
    machine.has_archive = true;
    std::vector<ArchiveEntry> entries = {{u"main.dll", "MZ run_code"}};
    for (int i = 0; i < 40; i++) {
      std::string name =
          "data\\d" + std::to_string(i % 5) + "\\file" + std::to_string(i);
      entries.push_back({std::u16string(name.begin(), name.end()),
                         std::string(70000, (char)i)});
    }
    machine.archive = make_archive(entries);
    machine.child.exit_code = 7;
    fake_add_file(kOwnPath, "MZ");
    fake_add_directory(u"C:\\Temp");
    fake_add_directory(u"C:\\Users\\ann");
  }

  // The clean-up's thread, started just before the nth call of `kind`; that
  // call is made only once the clean-up has begun.
  void clean_up_before(FakeCall kind, int nth, bool session_end) {
    fake_before_call(kind, nth, [this, session_end] {
      handler_ = std::thread([this, session_end] {
        if (session_end) {
          session_end_handler();
        } else {
          handler_result_ = console_ctrl_handler(OS_CTRL_C_EVENT);
        }
      });
      while (!shared_cleanup_begun.load()) std::this_thread::yield();
    });
  }

  Outcome run() {
    Outcome outcome = run_to_end([] { return launcher_main(); });
    if (handler_.joinable()) handler_.join();
    return outcome;
  }

  std::thread handler_;
  int32_t handler_result_ = -1;
};

TEST_F(StopTest, ACleanUpDuringUnpackingLeavesNothingAndStartsNoChild) {
  ASSERT_EQ(returned(7), run()) << fake_stdout() << fake_stderr();
  const int creates = fake_count(FakeCall::create_file);
  const int writes = fake_count(FakeCall::write_file);
  ASSERT_EQ(41, creates);
  ASSERT_EQ(120 + 1, writes);
  struct Moment {
    FakeCall kind;
    int count;
  };
  for (Moment moment : {Moment{FakeCall::create_file, creates},
                        Moment{FakeCall::write_file, writes}}) {
    // Every fifth moment and the last: before the first file and inside
    // it, between files, inside later files at every chunk, after the last.
    for (int nth = 1; nth <= moment.count;
         nth = nth + 5 > moment.count && nth < moment.count ? moment.count
                                                            : nth + 5) {
      for (bool session_end : {false, true}) {
        SCOPED_TRACE(std::string(fake_call_name(moment.kind)) + " #" +
                     std::to_string(nth) +
                     (session_end ? " at the session's end" : " on Ctrl+C"));
        reset_launcher_and_machine();
        prepare();
        handler_result_ = -1;
        clean_up_before(moment.kind, nth, session_end);
        EXPECT_EQ(exited(STOPPED_RUN_EXIT_CODE), run());
        EXPECT_FALSE(fake_exists(kUnpack)) << fake_list_below(kUnpack).size();
        EXPECT_EQ(0, fake_count(FakeCall::create_process));
        if (!session_end) {
          EXPECT_EQ(0, handler_result_);
        }
        EXPECT_EQ(0, fake_open_handles());
        EXPECT_EQ(0, fake_handle_misuses());
      }
    }
  }
}

TEST_F(StopTest, AtTheSessionsEndTheChildHasTwoSecondsThenIsEnded) {
  fake_machine().child.ending = FakeChildScript::when_ended_or_terminated;
  fake_machine().child.on_start = [this](uint32_t) {
    handler_ = std::thread([] { session_end_handler(); });
  };
  EXPECT_EQ(returned(0), run());
  std::vector<FakeCallRecord> waits =
      fake_calls_of(FakeCall::wait_for_single_object);
  bool grace = false;
  for (const FakeCallRecord& wait : waits) grace |= wait.number == 2000;
  EXPECT_TRUE(grace);
  EXPECT_EQ(1, fake_count(FakeCall::terminate_process));
  EXPECT_FALSE(fake_exists(kUnpack));
}

TEST_F(StopTest, OnlyTheParentWatchesForTheSessionsEnd) {
  run();
  EXPECT_EQ(&session_end_handler, fake_session_end_handler());
  reset_launcher_and_machine();
  prepare();
  fake_add_process(4242, kOwnPath);
  fake_machine().process_id = 5001;
  fake_set_env(u"" ONEFILE_ENV_PARENT, u"4242");
  fake_set_env(u"" ONEFILE_ENV_START, u"134100000000000000");
  fake_add_file(kUnpack + u"\\main.dll", "MZ run_code");
  fake_set_run_code(recording_run_code);
  run();
  EXPECT_EQ(1, run_code_record().calls);
  EXPECT_EQ(nullptr, fake_session_end_handler());
}

// The main thread and a control event at random moments: whatever the
// moment, nothing stays on disk, handles are used as they should be, and
// the run either ends as usual or as a stopped run.
TEST_F(StopTest, ACleanUpAtAnyMomentLeavesNothing) {
  std::mt19937 random(11);
  for (int round = 0; round < 100; round++) {
    SCOPED_TRACE(round);
    reset_launcher_and_machine();
    prepare();
    int delay = (int)(random() % 3000);
    std::thread event([delay] {
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      console_ctrl_handler(OS_CTRL_CLOSE_EVENT);
    });
    Outcome outcome = run_to_end([] { return launcher_main(); });
    event.join();
    EXPECT_TRUE(outcome == returned(7) ||
                outcome == exited(STOPPED_RUN_EXIT_CODE))
        << outcome;
    EXPECT_FALSE(fake_exists(kUnpack));
    EXPECT_EQ(0, fake_open_handles());
    EXPECT_EQ(0, fake_handle_misuses());
  }
}
