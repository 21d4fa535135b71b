/*
 * Tests the launch, the clean-up and the console handler against LauncherTest's fake machine. Each
 * test starts with an unpack directory holding two files and the shared state saying unpacking has
 * begun. It then checks exit codes, recorded calls, what is left on the fake disk and handles
 * still open. Loops that need a fresh start call reset_launcher_and_machine and then prepare,
 * since SetUp runs once per test. The threaded tests run launch_child on one thread and
 * console_ctrl_handler on another, so that the clean-up lock's ordering is exercised.
 */
#include "supervision/supervision.h"

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "common/text.h"
#include "supervision/shared_state.h"
#include "tests/unit/launcher_fixture.h"

namespace {

// The space in the path makes the rebuilt child line quote its first argument.
const std::u16string kOwnPath = u"C:\\My Apps\\tool.exe";
// Absolute, so the clean-up may remove it; a relative directory is never removed.
const std::u16string kUnpack = u"C:\\Temp\\onefile_4242_1";

class SupervisionTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    prepare();
  }

  // Static so that loops can call it after a reset. Without shared_unpack_started the clean-up
  // removes nothing.
  static void prepare() {
    fake_machine().module_path = kOwnPath;
    // After the split, argv[0] is replaced by the launch path; "a" and the quoted "b c" are kept
    // as they are.
    fake_machine().command_line = u"tool a \"b c\"";
    fake_add_file(kOwnPath, "MZ");
    fake_add_file(kUnpack + u"\\main.dll", "MZ");
    fake_add_file(kUnpack + u"\\sub\\data.bin", "data");
    copy_bounded(shared_unpack_directory, kUnpack.c_str(),
                 UNPACK_DIRECTORY_CAPACITY);
    shared_unpack_started.store(true);
  }
};

}  // namespace

TEST_F(SupervisionTest, ExitCodesPassThroughWithAll32Bits) {
  // The set includes values with the top bit set and the full 32-bit maximum, so any narrowing or
  // sign handling would show up as a changed code.
  for (uint32_t code : {0u, 7u, 300u, 0xC0000135u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    reset_launcher_and_machine();
    prepare();
    fake_machine().child.exit_code = code;
    // launch_child ends with cleanup_unpacked, so the directory is gone and no handle is left open
    // on a normal return.
    EXPECT_EQ(returned(code),
              run_to_end([] { return launch_child(kOwnPath.c_str(), false); }));
    EXPECT_FALSE(fake_exists(kUnpack));
    EXPECT_EQ(0, fake_open_handles());
  }
}

TEST_F(SupervisionTest, LaunchUsesTheLaunchPathAndTheRebuiltLine) {
  launch_child(kOwnPath.c_str(), false);
  ASSERT_EQ(1, fake_count(FakeCall::create_process));
  // The fake records create_process as the application path, "|", then the command line, in which
  // the launch path replaces "tool" and is quoted because of its space.
  EXPECT_EQ(kOwnPath + u"|\"" + kOwnPath + u"\" a \"b c\"",
            fake_calls_of(FakeCall::create_process)[0].text);
  std::vector<FakeCallRecord> std_handles =
      fake_calls_of(FakeCall::get_std_handle);
  ASSERT_EQ(3u, std_handles.size());
  // The three standard handles are read in the order input, output, error and handed to the child.
  EXPECT_EQ((uint64_t)(int64_t)OS_STD_INPUT, std_handles[0].number);
  EXPECT_EQ((uint64_t)(int64_t)OS_STD_OUTPUT, std_handles[1].number);
  EXPECT_EQ((uint64_t)(int64_t)OS_STD_ERROR, std_handles[2].number);
  std::vector<FakeCallRecord> waits =
      fake_calls_of(FakeCall::wait_for_single_object);
  // Only the infinite wait happens. Without the sweep there is no delay wait, and because the
  // child record is cleared before the final clean-up, that clean-up finds no child and adds no
  // grace wait.
  ASSERT_EQ(1u, waits.size());
  EXPECT_EQ((uint64_t)OS_INFINITE, waits[0].number);
  EXPECT_EQ(nullptr, shared_child_process.load());
}

TEST_F(SupervisionTest, UnreadableExitCodeGives1) {
  fake_machine().child.exit_code = 7;
  // The first exit-code read fails, so the 7 the child ended with is never seen and launch_child
  // falls back to 1.
  fake_fail_call(FakeCall::get_exit_code_process, 1, 6);
  EXPECT_EQ(1u, launch_child(kOwnPath.c_str(), false));
}

TEST_F(SupervisionTest, FailedLaunchIsReportedAndLeavesTheDirectory) {
  fake_fail_call(FakeCall::create_process, 1, OS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(exited(2),
            run_to_end([] { return launch_child(kOwnPath.c_str(), false); }));
  EXPECT_EQ(
      "Error, couldn't launch child ([Error 2] The system cannot find the file "
      "specified.\r\n)\n",
      fake_stderr());
  // The failure is fatal and ends the run before the final cleanup_unpacked, so the unpacked files
  // stay.
  EXPECT_TRUE(fake_exists(kUnpack));
}

TEST_F(SupervisionTest, OverlongCommandLineStartsNoChild) {
  // The arguments run to more than 32768 characters; the run aborts before any process is created.
  fake_machine().command_line = u"tool " + std::u16string(32768, u'x');
  EXPECT_EQ(aborted(),
            run_to_end([] { return launch_child(kOwnPath.c_str(), false); }));
  EXPECT_EQ(0, fake_count(FakeCall::create_process));
}

// A file whose deletion is refused k times: every 100 ms a new walk, at
// most 21 in all; after the last one only that file stays, with its folder.
TEST_F(SupervisionTest, RemovalIsRetriedUpTo21TimesAndStopsOnceGone) {
  struct Case {
    int refusals;
    int walks, pauses;
    bool remains;
  };
  // k refusals below 21 give k+1 walks and k pauses. For example, with 1 refusal, walk one is
  // refused, there is a 100 ms pause, walk two succeeds and the next look finds the folder gone.
  // From 21 refusals on, all 21 walks and 20 pauses happen and the file stays.
  const Case cases[] = {
      {0, 1, 0, false},    {1, 2, 1, false},   {5, 6, 5, false},
      {20, 21, 20, false}, {21, 21, 20, true}, {40, 21, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusals);
    // No prepare here, so the held file is the only file and every deletion is of it.
    reset_launcher_and_machine();
    fake_add_file(kUnpack + u"\\sub\\in_use.bin", "held");
    copy_bounded(shared_unpack_directory, kUnpack.c_str(),
                 UNPACK_DIRECTORY_CAPACITY);
    shared_unpack_started.store(true);
    // Every deletion is of that one file: the first k are refused.
    for (int nth = 1; nth <= c.refusals; nth++) {
      fake_fail_call(FakeCall::delete_file, nth, OS_ERROR_SHARING_VIOLATION);
    }
    cleanup_unpacked();
    int walks = 0;
    for (const FakeCallRecord& listing :
         fake_calls_of(FakeCall::find_first_file)) {
      // Only listings of the root's own pattern, in "\\?\" form, mark a new walk; listings of
      // "sub" are parts of the same walk.
      walks += listing.text == u"\\\\?\\" + kUnpack + u"\\*";
    }
    EXPECT_EQ(c.walks, walks);
    EXPECT_EQ(c.pauses, fake_count(FakeCall::sleep));
    for (const FakeCallRecord& pause : fake_calls_of(FakeCall::sleep)) {
      EXPECT_EQ(100u, pause.number);
    }
    if (c.remains) {
      EXPECT_EQ((std::vector<std::u16string>{kUnpack + u"\\sub",
                                             kUnpack + u"\\sub\\in_use.bin"}),
                fake_list_below(kUnpack));
    } else {
      EXPECT_FALSE(fake_exists(kUnpack));
    }
  }
}

TEST_F(SupervisionTest, AFileHeldOpenToTheEndIsAllThatStays) {
  fake_add_file(kUnpack + u"\\sub\\deeper\\held.log", "held");
  fake_add_file(kUnpack + u"\\sub\\deeper\\other.log", "other");
  // Held through all 21 walks, so there are 20 pauses. other.log goes, while the held file and the
  // two folders above it stay.
  fake_hold_open(kUnpack + u"\\sub\\deeper\\held.log", true);
  cleanup_unpacked();
  EXPECT_EQ(20, fake_count(FakeCall::sleep));
  EXPECT_EQ((std::vector<std::u16string>{kUnpack + u"\\sub",
                                         kUnpack + u"\\sub\\deeper",
                                         kUnpack + u"\\sub\\deeper\\held.log"}),
            fake_list_below(kUnpack));
  // The clean-up reports nothing, even when it leaves something behind.
  EXPECT_EQ("", fake_stdout() + fake_stderr());
  EXPECT_EQ(0, fake_open_handles());
}

TEST_F(SupervisionTest, FileInPlaceOfTheDirectoryStopsTheRetries) {
  reset_launcher_and_machine();
  // removal_root_remains wants a directory, so a file at that path ends the retries after the
  // first walk, and the file keeps its content.
  fake_add_file(kUnpack, "a file");
  copy_bounded(shared_unpack_directory, kUnpack.c_str(),
               UNPACK_DIRECTORY_CAPACITY);
  shared_unpack_started.store(true);
  cleanup_unpacked();
  EXPECT_EQ(0, fake_count(FakeCall::sleep));
  EXPECT_EQ("a file", fake_file_content(kUnpack));
}

// A relative unpack directory (a TEMP that is not absolute) would name a
// folder below the current directory: nothing is removed at all.
TEST_F(SupervisionTest, ARelativeDirectoryIsNeverRemoved) {
  reset_launcher_and_machine();
  const std::u16string relative = u"Temp\\onefile_4242_1";
  fake_add_file(u"C:\\" + relative + u"\\main.dll", "MZ");
  copy_bounded(shared_unpack_directory, relative.c_str(),
               UNPACK_DIRECTORY_CAPACITY);
  shared_unpack_started.store(true);
  cleanup_unpacked();
  EXPECT_EQ(0, fake_count(FakeCall::find_first_file));
  EXPECT_EQ(0, fake_count(FakeCall::delete_file));
  EXPECT_EQ(0, fake_count(FakeCall::remove_directory));
  EXPECT_TRUE(fake_exists(u"C:\\" + relative + u"\\main.dll"));
}

TEST_F(SupervisionTest, SecondCleanupChangesNothing) {
  cleanup_unpacked();
  EXPECT_FALSE(fake_exists(kUnpack));
  // Counts the calls so far, so that only the second clean-up's calls are compared.
  size_t calls = fake_calls().size();
  cleanup_unpacked();
  std::vector<FakeCallRecord> all = fake_calls();
  std::vector<FakeCall> second;
  for (size_t i = calls; i < all.size(); i++) {
    FakeCall kind = all[i].kind;
    if (kind != FakeCall::lock_cleanup && kind != FakeCall::unlock_cleanup &&
        kind != FakeCall::lock_unpacking &&
        kind != FakeCall::unlock_unpacking) {
      second.push_back(kind);
    }
  }
  // The walk's look finds nothing to remove, and so does the retry's.
  EXPECT_EQ((std::vector<FakeCall>{FakeCall::get_file_attributes,
                                   FakeCall::get_file_attributes}),
            second);
}

TEST_F(SupervisionTest, NothingIsRemovedBeforeUnpackingStarts) {
  // Without the started flag, the clean-up still locks, stops and closes, but never walks the
  // directory.
  shared_unpack_started.store(false);
  cleanup_unpacked();
  EXPECT_EQ(0, fake_count(FakeCall::find_first_file));
  EXPECT_TRUE(fake_exists(kUnpack));
}

TEST_F(SupervisionTest, HandlerCleansUpForTheFiveEventsAndAlwaysReturnsFalse) {
  for (uint32_t type : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 100u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(type);
    reset_launcher_and_machine();
    prepare();
    EXPECT_EQ(0, console_ctrl_handler(type));
    // 0, 1, 2, 5 and 6 are the system's values for Ctrl+C, Ctrl+Break, close, logoff and shutdown;
    // 3, 4 and the rest pass untouched.
    bool cleans = type <= 2 || type == 5 || type == 6;
    EXPECT_EQ(cleans ? 1 : 0, fake_count(FakeCall::remove_directory) > 0);
    EXPECT_EQ(!cleans, fake_exists(kUnpack));
  }
}

// A control event while the main thread waits for the child: the handler's
// clean-up waits for the child, terminates it if needed and removes the
// directory; the main thread then reads the exit code and closes the handle.
static void control_event_during_wait(FakeChildScript::Ending ending,
                                      bool expect_terminate,
                                      uint32_t expected) {
  // Exit code 9 distinguishes a child that ended by itself from one the clean-up terminated with
  // CHILD_TERMINATION_EXIT_CODE 0.
  fake_machine().child.ending = ending;
  fake_machine().child.exit_code = 9;
  std::atomic<uint32_t> result{12345};
  std::thread main_thread(
      [&] { result = launch_child(kOwnPath.c_str(), false); });
  while (shared_child_process.load() == nullptr) std::this_thread::yield();
  EXPECT_EQ(0, console_ctrl_handler(0));
  EXPECT_FALSE(fake_exists(kUnpack));
  main_thread.join();
  EXPECT_EQ(expected, result.load());
  std::vector<FakeCallRecord> terminations =
      fake_calls_of(FakeCall::terminate_process);
  EXPECT_EQ(expect_terminate ? 1u : 0u, terminations.size());
  if (expect_terminate) {
    EXPECT_EQ(0u, terminations[0].number);
  }
  std::vector<FakeCallRecord> waits =
      fake_calls_of(FakeCall::wait_for_single_object);
  bool grace_wait = false;
  // A 5000 ms wait shows that the handler gave the child CHILD_GRACE_MILLISECONDS before any
  // termination.
  for (const FakeCallRecord& wait : waits) grace_wait |= wait.number == 5000;
  EXPECT_TRUE(grace_wait);
  EXPECT_EQ(0, fake_handle_misuses());
  EXPECT_EQ(0, fake_open_handles());
}

TEST_F(SupervisionTest, ControlEventStopsAChildThatOutlivesTheGracePeriod) {
  // This child does not end during the grace wait, so it is terminated and launch_child returns
  // the termination code 0.
  control_event_during_wait(FakeChildScript::when_ended_or_terminated, true, 0);
}

TEST_F(SupervisionTest, ControlEventLetsAChildEndingInTimeEndByItself) {
  // This child ends at the grace wait, so there is no termination and its own 9 comes back.
  control_event_during_wait(FakeChildScript::at_first_timed_wait, false, 9);
}

// The main thread's launch, a child that ends by itself and a control event,
// at random moments: the handle is closed exactly once and never used after,
// clean-ups do not overlap, and the directory is gone at the end.
TEST_F(SupervisionTest, ControlEventRacesTheMainThread) {
  // A fixed seed makes the 300 rounds repeatable.
  std::mt19937 random(7);
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    reset_launcher_and_machine();
    prepare();
    std::atomic<uint32_t> child_id{0};
    fake_machine().child.ending = FakeChildScript::when_ended_or_terminated;
    fake_machine().child.on_start = [&](uint32_t id) { child_id = id; };
    // These delays are in microseconds: the child ends up to 200 µs after it starts, and the event
    // comes up to 300 µs after the round begins.
    int child_delay = (int)(random() % 200);
    int event_delay = (int)(random() % 300);
    Outcome result = returned(12345);
    std::atomic<bool> main_done{false};
    std::thread main_thread([&] {
      result = run_to_end([] { return launch_child(kOwnPath.c_str(), false); });
      main_done = true;
    });
    // A clean-up that begins first leaves no child to end.
    std::thread child_thread([&] {
      // Gives up if the main thread ends without a start, which happens when the clean-up began
      // before the launch took the lock.
      while (child_id.load() == 0 && !main_done.load()) {
        std::this_thread::yield();
      }
      if (child_id.load() == 0) return;
      std::this_thread::sleep_for(std::chrono::microseconds(child_delay));
      fake_end_process(child_id, 7);
    });
    std::thread handler_thread([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(event_delay));
      console_ctrl_handler(2);
    });
    main_thread.join();
    child_thread.join();
    handler_thread.join();
    // 7 means the child ended by itself; 0 means the clean-up terminated it; the stopped exit code
    // means the clean-up came first and launch_child called end_stopped_run.
    EXPECT_TRUE(result == returned(7) || result == returned(0) ||
                result == exited(STOPPED_RUN_EXIT_CODE))
        << result;
    if (result == exited(STOPPED_RUN_EXIT_CODE)) {
      EXPECT_EQ(0, fake_count(FakeCall::create_process));
    }
    EXPECT_FALSE(fake_exists(kUnpack));
    EXPECT_EQ(0, fake_handle_misuses());
    EXPECT_EQ(0, fake_open_handles());
    // Clean-ups never overlap: lock and unlock alternate.
    bool locked = false;
    // The alternation covers launch_child's own short lock sections as well as the clean-ups.
    for (const FakeCallRecord& call : fake_calls()) {
      if (call.kind == FakeCall::lock_cleanup) {
        EXPECT_FALSE(locked);
        locked = true;
      } else if (call.kind == FakeCall::unlock_cleanup) {
        EXPECT_TRUE(locked);
        locked = false;
      }
    }
  }
}
