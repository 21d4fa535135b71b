// The real launcher, run under the compatibility layer: archives built from
// folders, attached to the executable, run through the Windows-side runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

// The probe is the main module of most apps below; it reports what it received and acts on the
// ONEFILE_PROBE_* variables set in the environment.
std::string probe_dll() {
  return read_file(setup().win_build + "/tests/e2e/probe.dll");
}

std::string pattern(size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; i++)
    data[i] = (char)((i * 131 + seed * 7) ^ (i >> 9));
  return data;
}

// A folder with the probe as main module and a few files beside it, packed,
// attached and ready to run.
struct App {
  // root holds the app folder, the archive, the attached executable, the temporary folder and the
  // report. files maps each relative path with '/' separators to its bytes, so it can be compared
  // whole with read_tree of a copy.
  std::string root, folder, exe, temp, report;
  std::map<std::string, std::string> files;

  explicit App(const std::string& name, bool hooks = false,
               const std::string& exe_name = "app.exe") {
    root = fresh_folder(name);
    folder = root + "/app";
    // The main module must be in files too, because the copy taken from the unpack directory
    // includes it.
    files["probe.dll"] = probe_dll();
    files["readme.txt"] = "hello\n";
    // An empty file and a nested one of odd length (100001) cover the zero-length and deep-folder
    // cases of unpacking.
    files["data/empty.bin"] = "";
    files["data/one.bin"] = pattern(32768, 1);
    files["data/deep/er/two.bin"] = pattern(100001, 2);
    for (const auto& [path, bytes] : files)
      write_file(folder + "/" + path, bytes);
    // The second argument names the main module inside the folder; the archive is then joined to
    // the executable under the given name.
    pack(folder, "probe.dll", root + "/app.archive");
    exe = root + "/" + exe_name;
    attach(root + "/app.archive", exe, hooks);
    temp = root + "/temp";
    // This is the same folder as temp two lines up, created anew so that each App starts with an
    // empty unpack area.
    fresh_folder(name + "/temp");
    report = root + "/report.txt";
  }

  // Each test gets a fresh Launch from the same app; tests then add environment entries or change
  // temp and cwd on their copy only.
  Launch launch(std::vector<std::string> args = {}) const {
    Launch l;
    l.exe = exe;
    l.args = std::move(args);
    l.temp = temp;
    l.report = report;
    return l;
  }
};

}  // namespace

// Messages reach the streams in text mode: a line break is "\r\n".
TEST(Launcher, RunsTheMainModuleWithItsArgumentsAndVariables) {
  App app("args");
  // The arguments cover quotes, trailing backslashes, an empty argument, UTF-8 text and a tab,
  // which are the cases the command line must carry through intact.
  Launch launch =
      app.launch({"one", "two words", "", "say \"hi\"", "C:\\my dir\\",
                  "trailing\\\\", "caf\xc3\xa9 \xe6\x96\x87", "tab\there"});
  RunResult run = run_launcher(launch);
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(0u, run.exit_code) << run.out << run.err;
  // The expected list is the executable's Windows path followed by every argument except the empty
  // one, so it has 8 entries for 8 passed arguments.
  const std::vector<std::string> expected = {windows_path(app.exe),
                                             "one",
                                             "two words",
                                             "say \"hi\"",
                                             "C:\\my dir\\",
                                             "trailing\\\\",
                                             "caf\xc3\xa9 \xe6\x96\x87",
                                             "tab\there"};
  // The report holds argc as text, so the count is compared as a string.
  ASSERT_EQ(std::to_string(expected.size()), run.report["argc"])
      << "the empty one is dropped";
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(expected[i], run.report["argv[" + std::to_string(i) + "]"]) << i;
  }
  // The child sees the launcher's own process id as its parent marker.
  EXPECT_EQ(std::to_string(run.process_id), run.report[ONEFILE_ENV_PARENT]);
  // The start stamp is checked only for its length of 18 characters.
  EXPECT_EQ(18u, run.report[ONEFILE_ENV_START].size());
  // The program's folder in the short form the system gives it: the scratch
  // space's own name is long and holds a space.
  EXPECT_EQ(short_windows_path(app.root), run.report[ONEFILE_ENV_DIRECTORY]);
  EXPECT_EQ(windows_path(app.exe), run.report[ONEFILE_ENV_ORIGINAL_ARGV0]);
  // Once the child has returned, the parent removes everything it unpacked below temp.
  EXPECT_TRUE(list_tree(app.temp).empty()) << "the unpack folder is removed";
}

TEST(Launcher, UnpacksEveryFileByteForByteBelowTheTemporaryFolder) {
  App app("unpack");
  Launch launch = app.launch();
  // The probe copies its unpack directory to this folder before it returns, which is the only way
  // to see the files after cleanup has run.
  launch.env.push_back(
      {"ONEFILE_PROBE_COPY_TO", windows_path(app.root + "/copy")});
  RunResult run = run_launcher(launch);
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(0u, run.exit_code);
  EXPECT_EQ(app.files, read_tree(app.root + "/copy"));
  EXPECT_TRUE(list_tree(app.temp).empty());
}

TEST(Launcher, ExitCodesPassThroughWithAll32Bits) {
  App app("exit_codes");
  // The codes include values above 255 and above INT32_MAX, so the test fails if any bits are
  // dropped or the sign is changed on the way out.
  for (const char* code : {"0", "7", "300", "0xC0000135", "0xFFFFFFFF"}) {
    SCOPED_TRACE(code);
    Launch launch = app.launch();
    launch.env.push_back({"ONEFILE_PROBE_EXIT", code});
    RunResult run = run_launcher(launch);
    ASSERT_TRUE(run.finished) << run.err;
    // With base 0, std::stoul reads both decimal and 0x-prefixed hex; 0xFFFFFFFF becomes
    // 4294967295.
    EXPECT_EQ((uint32_t)std::stoul(code, nullptr, 0), run.exit_code);
    EXPECT_TRUE(list_tree(app.temp).empty());
  }
}

TEST(Launcher, FailingChildrenAreReportedAndTheFolderIsStillRemoved) {
  struct Case {
    const char* what;
    std::string main_module;
    std::string out, err;
  };
  // err is matched only as a prefix (see the substr below), since the load error message continues
  // past the error number.
  const Case cases[] = {
      {"not a DLL", "this is text, not a program", "",
       "Error, load DLL. ([Error 193]"},
      {"no run_code", read_file(setup().win_build + "/tests/e2e/no_entry.dll"),
       "Error, DLL entry point not found.\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Launch launch = launch_of_archive(
        std::string("failing_child/") + c.what,
        archive_bytes({{u"main.dll", c.main_module}, {u"data\\x.txt", "x"}}));
    RunResult run = run_launcher(launch);
    ASSERT_TRUE(run.finished) << run.err;
    // Both kinds of child failure end with exit code 2, and the temp folder is still emptied.
    EXPECT_EQ(2u, run.exit_code);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err.substr(0, c.err.size())) << run.err;
    EXPECT_TRUE(list_tree(launch.temp).empty())
        << "the parent cleans up after a failed child";
  }
}

TEST(Launcher, DamagedOrMissingArchivesEndInOrder) {
  // A one-file archive whose truncations and altered first bytes produce each of the damaged
  // cases.
  const std::string good = archive_bytes({{u"m.dll", "abcd"}});
  struct Case {
    const char* what;
    std::string archive;  // "-" for none
    std::string out;
  };
  // Each case is cut at a point chosen to hit one specific check. 13 bytes cut into the name and
  // 26 into the data, as the expected messages show.
  const Case cases[] = {
      {"no archive", "-", "Error, couldn't find attached data.\r\n"},
      {"bad header", "QZY" + good.substr(3),
       "Error, couldn't find attached data header.\r\n"},
      {"no files", archive_bytes({}),
       "Error, attached data holds no files.\r\n"},
      {"name cut off", good.substr(0, 13),
       "Error, attached data is damaged: a file name is cut off.\r\n"},
      {"data past the end", good.substr(0, 26),
       "Error, attached data is damaged: a file's data run past its end.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Launch launch =
        launch_of_archive(std::string("damaged/") + c.what, c.archive);
    RunResult run = run_launcher(launch);
    ASSERT_TRUE(run.finished) << run.err;
    EXPECT_EQ(2u, run.exit_code);
    EXPECT_EQ(c.out, run.out);
    EXPECT_TRUE(list_tree(launch.temp).empty());
  }
}

TEST(Launcher, ExceededLimitAbortsAtOnceWithoutADialog) {
  // A first entry whose path cannot fit the main module path's buffer.
  Launch launch = launch_of_archive(
      "abort", archive_bytes({{std::u16string(1000, u'm'), "MZ"}}));
  // If the launcher waited on a dialog, the run would not end by itself within 60 seconds, and
  // finished would be false.
  launch.timeout_seconds = 60;
  RunResult run = run_launcher(launch);
  ASSERT_TRUE(run.finished) << "ended by itself, no dialog waiting";
  // Exit code 3 with no output marks the quiet abort taken when a limit is exceeded.
  EXPECT_EQ(3u, run.exit_code);
  EXPECT_EQ("", run.out);
}

TEST(Launcher, TemporaryFolderAndProgramPathWithSpacesAndNonAscii) {
  // Spaces and non-ASCII text appear in the root folder, the executable's name and the temp
  // folder, so every path the launcher builds or publishes has to handle both.
  App app("long folder name", false, "my \xc3\xa4pp \xe6\x96\x87.exe");
  Launch launch = app.launch({"x"});
  launch.temp = fresh_folder("long folder name/t\xc3\xa9mp dir \xe6\x96\x87");
  launch.env.push_back(
      {"ONEFILE_PROBE_COPY_TO", windows_path(app.root + "/copy")});
  RunResult run = run_launcher(launch);
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(0u, run.exit_code) << run.out << run.err;
  EXPECT_EQ(windows_path(app.exe), run.report["argv[0]"]);
  EXPECT_EQ(windows_path(app.exe), run.report[ONEFILE_ENV_ORIGINAL_ARGV0]);
  // The published directory has its names in short form, down to the
  // program's own folder, whose name holds spaces too.
  std::string directory = run.report[ONEFILE_ENV_DIRECTORY];
  EXPECT_EQ(short_windows_path(app.root), directory);
  // The published directory is the short form, which must contain no spaces even though the long
  // names do.
  EXPECT_EQ(std::string::npos, directory.find(' ')) << directory;
  EXPECT_EQ(app.files, read_tree(app.root + "/copy"));
  EXPECT_TRUE(list_tree(launch.temp).empty());
}

TEST(Launcher, MarkerOfAnEndedProcessOrAnotherProgramMakesAParent) {
  App app("stale_marker");
  // A process id no process has, then the runner's own (another program).
  for (const char* marker : {"4000000", "runner"}) {
    SCOPED_TRACE(marker);
    Launch launch = app.launch();
    // A stale start stamp is planted so the test can check that the launcher replaces it.
    launch.env.push_back({ONEFILE_ENV_START, "134100000000000000"});
    if (std::string(marker) != "runner") {
      launch.env.push_back({ONEFILE_ENV_PARENT, marker});
    } else {
      // The runner sets the marker to its own id for this case.
      launch.env.push_back({"ONEFILE_RUN_MARK_SELF", "1"});
    }
    RunResult run = run_launcher(launch);
    ASSERT_TRUE(run.finished) << run.err;
    EXPECT_EQ(0u, run.exit_code) << run.out << run.err;
    // The marker matched no live launcher, so this run acts as a parent: it publishes its own id
    // and a new stamp rather than inheriting them.
    EXPECT_EQ(std::to_string(run.process_id), run.report[ONEFILE_ENV_PARENT]);
    EXPECT_NE("134100000000000000", run.report[ONEFILE_ENV_START])
        << "a fresh start stamp";
    EXPECT_TRUE(list_tree(app.temp).empty());
  }
}

// The parent tries 21 times, 100 ms apart: a file released within that time
// delays the removal, one held longer leaves the folder in place, quietly.
TEST(Launcher, FileHeldOpenDelaysTheRemovalOrLeavesTheFolder) {
  App app("held_open");
  // 21 attempts 100 ms apart span about two seconds. A 700 ms hold ends within that window and a
  // 4000 ms hold does not, which is why 2000 is used as the dividing line below.
  for (int hold_ms : {700, 4000}) {
    SCOPED_TRACE(hold_ms);
    fresh_folder("held_open/temp");
    Launch launch = app.launch();
    launch.env.push_back(
        {"ONEFILE_PROBE_HOLD",
         windows_path(setup().win_build + "/tests/e2e/onefile-holder.exe") +
             "|data\\one.bin|" + std::to_string(hold_ms)});
    RunResult run = run_launcher(launch);
    ASSERT_TRUE(run.finished) << run.err;
    EXPECT_EQ(0u, run.exit_code) << run.out << run.err;
    // Even when the folder has to be left in place, the run writes nothing to either stream.
    EXPECT_EQ("", run.out + run.err);
    if (hold_ms < 2000) {
      EXPECT_TRUE(list_tree(app.temp).empty()) << "removed on a later attempt";
    } else {
      EXPECT_FALSE(list_tree(app.temp).empty())
          << "still held after 21 attempts";
    }
  }
}

// Everything below a folder, with each file's content: to show that a run
// changed nothing there.
static std::map<std::string, std::string> contents(const std::string& root) {
  // list_tree names files as well; emplace keeps the content already recorded for them and adds
  // the other entries as "<dir>", so empty folders count in the comparison.
  std::map<std::string, std::string> tree = read_tree(root);
  for (const std::string& entry : list_tree(root)) tree.emplace(entry, "<dir>");
  return tree;
}

static std::string working_folder(const std::string& root) {
  // This gives a working folder with a nested file, so a run started from it can be checked to
  // have left it unchanged.
  std::string work = root + "/work";
  write_file(work + "/keep.txt", "keep");
  write_file(work + "/sub/deeper/keep.bin", pattern(5000, 3));
  return work;
}

// Once unpacked, the archive's deepest file lies more than MAX_PATH
// characters down. The run removes all of it and nothing of the working
// folder it was started from.
TEST(Cleanup, RemovesPathsPastMaxPathAndNothingOfTheWorkingFolder) {
  std::string root = fresh_folder("cleanup_long_paths");
  // Three 70-character folder names take the deepest file past MAX_PATH once it is placed under
  // the unpack folder.
  const std::string n70(70, 'n');
  std::map<std::string, std::string> files = {
      {"probe.dll", probe_dll()},
      {n70 + "/" + n70 + "/" + n70 + "/f.txt", "far down"},
      {"top.txt", "top"}};
  for (const auto& [path, bytes] : files)
    write_file(root + "/app/" + path, bytes);
  pack(root + "/app", "probe.dll", root + "/app.archive");
  attach(root + "/app.archive", root + "/app.exe");
  Launch launch;
  launch.exe = root + "/app.exe";
  launch.temp = fresh_folder("cleanup_long_paths/temp");
  launch.report = root + "/report.txt";
  launch.cwd = working_folder(root);
  launch.env.push_back({"ONEFILE_PROBE_COPY_TO", windows_path(root + "/copy")});
  // 3 * 71 counts the three 70-character names with their separators and 6 is "/f.txt". The sum
  // must exceed 260 (MAX_PATH), or the test proves nothing.
  ASSERT_GT(windows_path(launch.temp).size() + 30 + 3 * 71 + 6, 260u);
  const std::map<std::string, std::string> before = contents(launch.cwd);
  RunResult run = run_launcher(launch);
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(0u, run.exit_code) << run.out << run.err;
  EXPECT_EQ(files, read_tree(root + "/copy")) << "unpacked whole";
  EXPECT_EQ(before, contents(launch.cwd)) << "the working folder is untouched";
  EXPECT_TRUE(list_tree(launch.temp).empty()) << "the unpack folder is gone";
}

TEST(Cleanup, RemovesWhatTheApplicationAddedDeeperAndReadOnly) {
  App app("cleanup_added");
  Launch launch = app.launch();
  launch.cwd = working_folder(app.root);
  // The probe adds a read-only file and a tree of paths past MAX_PATH to its unpack directory,
  // which the cleanup must then remove.
  launch.env.push_back({"ONEFILE_PROBE_MAKE_TREE", "1"});
  launch.env.push_back(
      {"ONEFILE_PROBE_COPY_TO", windows_path(app.root + "/copy")});
  const std::map<std::string, std::string> before = contents(launch.cwd);
  RunResult run = run_launcher(launch);
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(0u, run.exit_code) << run.out << run.err;
  // The copy shows the application did write them.
  std::map<std::string, std::string> copied = read_tree(app.root + "/copy");
  // These checks show the files existed before cleanup, so the empty temp folder afterwards means
  // they were removed, not never made.
  EXPECT_EQ(1u, copied.count("made/read-only.txt"));
  EXPECT_EQ(1u, copied.count("made/" + std::string(100, 'p') + "/" +
                             std::string(100, 'q') + "/" +
                             std::string(100, 'r') + "/deep.txt"));
  EXPECT_TRUE(list_tree(app.temp).empty());
  EXPECT_EQ(before, contents(launch.cwd));
}

// A temporary folder of `length` characters as the Windows side sees it.
static std::string temp_folder_of_length(const std::string& name,
                                         size_t length) {
  std::string folder = fresh_folder(name);
  // Each step adds '/' plus up to 200 't's, which grows the Windows form by part + 1 and lands
  // exactly on length. Example: from 60 characters toward 330, 200 gives 261, then 68 gives 330,
  // and the loop stops.
  while (windows_path(folder).size() + 1 < length) {
    size_t part =
        std::min<size_t>(200, length - windows_path(folder).size() - 1);
    folder += "/" + std::string(part, 't');
  }
  // This creates the whole chain of folders, the last one included.
  make_parents_of(folder + "/x");
  return folder;
}

TEST(Cleanup, ALongTemporaryFolderRunsAndIsCleanedUp) {
  App app("cleanup_long_temp");
  Launch launch = app.launch();
  // 330 characters is past MAX_PATH but still short enough for the run to go ahead.
  launch.temp = temp_folder_of_length("cleanup_long_temp/t", 330);
  ASSERT_EQ(330u, windows_path(launch.temp).size());
  launch.env.push_back(
      {"ONEFILE_PROBE_COPY_TO", windows_path(app.root + "/copy")});
  RunResult run = run_launcher(launch);
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(0u, run.exit_code) << run.out << run.err;
  EXPECT_EQ(app.files, read_tree(app.root + "/copy"));
  EXPECT_TRUE(list_tree(launch.temp).empty());
}

// A temporary folder too long for the unpack folder's name: the run is
// refused, before anything is written, here or at the root of the current
// drive. At 4,080 characters the start stamp is what does not fit (a value
// that does not fit aborts quietly); at 4,095 the folder's own separator
// does not, which the expansion reports.
TEST(Cleanup, ATemporaryFolderTooLongIsRefusedAndNothingIsWritten) {
  struct Case {
    size_t length;
    std::string err;
  };
  // The first case aborts with no message and the second reports the failed expansion; both end
  // with exit code 3.
  const Case cases[] = {
      {4080, ""},
      {4095,
       "Error, couldn't runtime expand spec "
       "'{TEMP}\\onefile_{PID}_{TIME}'.\r\n"},
  };
  App app("cleanup_too_long_temp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Launch launch = app.launch();
    launch.temp = temp_folder_of_length("cleanup_too_long_temp/t", c.length);
    ASSERT_EQ(c.length, windows_path(launch.temp).size());
    launch.cwd = working_folder(app.root);
    const std::map<std::string, std::string> before = contents(launch.cwd);
    RunResult run = run_launcher(launch);
    ASSERT_TRUE(run.finished) << run.err;
    EXPECT_EQ(3u, run.exit_code);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_TRUE(list_tree(launch.temp).empty());
    EXPECT_EQ(before, contents(launch.cwd));
    // find(...) != 0 means no entry at the root of the drive begins with onefile_<pid>_, so
    // nothing was unpacked there as a fallback.
    for (const std::string& entry : list_tree_shallow("/")) {
      EXPECT_NE(0u,
                entry.find("onefile_" + std::to_string(run.process_id) + "_"))
          << entry;
    }
  }
}

TEST(Launcher, ConsoleControlEventStopsTheChildAndRemovesTheFolder) {
  // true attaches the build with hooks, which is what lets the probe ask the parent to raise a
  // control event.
  App app("control_event", true);
  Launch launch = app.launch();
  launch.env.push_back({"ONEFILE_PROBE_CTRL", "0"});
  // The child would sleep for 60 seconds, so only termination by the parent can end the run in
  // under 40.
  launch.env.push_back({"ONEFILE_PROBE_SLEEP_MS", "60000"});
  auto started = std::chrono::steady_clock::now();
  RunResult run = run_launcher(launch);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
          .count();
  ASSERT_TRUE(run.finished) << run.err;
  // The system's handling ends the process, racing the main thread, which
  // may return the terminated child's exit code 0 first.
  EXPECT_TRUE(run.exit_code == 0xC000013Au || run.exit_code == 0)
      << run.exit_code;
  EXPECT_LT(seconds, 40.0) << "the child was terminated after its grace period";
  EXPECT_TRUE(list_tree(app.temp).empty());
}

TEST(Launcher, AProgramStartedByTheApplicationIsOneMoreChild) {
  App app("again");
  Launch launch = app.launch();
  std::string second_report = app.root + "/again.txt";
  // The probe starts its own argv[0] again with this report path and records that run's exit code
  // and whether the unpack tree stayed the same.
  launch.env.push_back({"ONEFILE_PROBE_AGAIN", windows_path(second_report)});
  RunResult run = run_launcher(launch);
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(0u, run.exit_code) << run.out << run.err;
  EXPECT_EQ("0", run.report["again_exit"]);
  EXPECT_EQ("1", run.report["tree_unchanged"]) << "a child writes nothing";
  std::map<std::string, std::string> again = read_report(second_report);
  EXPECT_EQ("again", again["argv[1]"]) << "its run_code ran";
  EXPECT_EQ(std::to_string(run.process_id), again[ONEFILE_ENV_PARENT]);
  // The second start inherits the first run's stamp and parent id, so it counts as a child and
  // does not unpack again.
  EXPECT_EQ(run.report[ONEFILE_ENV_START], again[ONEFILE_ENV_START]);
  EXPECT_TRUE(list_tree(app.temp).empty());
}

TEST(Launcher, UnpacksAnApplicationOf1800FilesInNestedFolders) {
  std::string root = fresh_folder("many_files");
  std::map<std::string, std::string> files;
  files["probe.dll"] = probe_dll();
  for (int i = 0; i < 1800; i++) {
    // Taking i modulo 7, 5 and 3 spreads the files over 105 nested folders, and every 11th file
    // goes to the top level.
    std::string path = "d" + std::to_string(i % 7) + "/e" +
                       std::to_string(i % 5) + "/f" + std::to_string(i % 3) +
                       "/file" + std::to_string(i) + ".bin";
    if (i % 11 == 0) path = "top" + std::to_string(i) + ".txt";
    // i = 0 becomes top0.txt with size 0, so the set includes an empty file.
    files[path] = pattern((size_t)(i * 37) % 5000, (unsigned)i);
  }
  for (const auto& [path, bytes] : files)
    write_file(root + "/app/" + path, bytes);
  pack(root + "/app", "probe.dll", root + "/app.archive");
  attach(root + "/app.archive", root + "/app.exe");
  Launch launch;
  launch.exe = root + "/app.exe";
  launch.temp = fresh_folder("many_files/temp");
  launch.report = root + "/report.txt";
  launch.env.push_back({"ONEFILE_PROBE_COPY_TO", windows_path(root + "/copy")});
  RunResult run = run_launcher(launch);
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(0u, run.exit_code) << run.out << run.err;
  std::map<std::string, std::string> copied = read_tree(root + "/copy");
  // Checking the sizes first gives a readable failure before the full map comparison, whose output
  // would be huge.
  EXPECT_EQ(files.size(), copied.size());
  EXPECT_TRUE(files == copied) << "every file byte for byte";
  EXPECT_TRUE(list_tree(launch.temp).empty());
}

TEST(Demo, ShowsWhatItCarriesAndEndsWithTheCodeAskedFor) {
  std::string root = fresh_folder("demo");
  Launch launch;
  launch.exe = setup().win_build + "/demo/vorel.exe";
  // "--exit 42" sets the demo's exit code, which is checked below along with the argument and file
  // listing in its output.
  launch.args = {"hello", "big world", "--exit", "42"};
  launch.temp = fresh_folder("demo/temp");
  RunResult run = run_launcher(launch);
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(42u, run.exit_code) << run.out << run.err;
  for (const char* expected :
       {"argv[2] = big world", ONEFILE_ENV_PARENT, "data\\greeting.txt",
        "data\\images\\icon.ico", "docs\\readme.md",
        "Greetings from a file that travelled inside the executable."}) {
    EXPECT_NE(std::string::npos, run.out.find(expected)) << expected << "\n"
                                                         << run.out;
  }
  EXPECT_TRUE(list_tree(launch.temp).empty());
}
