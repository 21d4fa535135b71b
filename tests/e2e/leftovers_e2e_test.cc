// What runs that are over leave behind, swept by later starts: the folder of
// a parent that was killed while its application ran on, and folders of
// runs that are over among things that are not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

// The probe as main module with a file beside it, attached to a launcher,
// with a temporary folder of its own.
struct ProbeApp {
  std::string root, exe, temp, report;

  explicit ProbeApp(const std::string& name) {
    root = fresh_folder(name);
    write_file(root + "/app/probe.dll",
               read_file(setup().win_build + "/tests/e2e/probe.dll"));
    write_file(root + "/app/data/file.txt", "data");
    pack(root + "/app", "probe.dll", root + "/app.archive");
    exe = root + "/app.exe";
    attach(root + "/app.archive", exe);
    temp = fresh_folder(name + "/temp");
    report = root + "/report.txt";
  }

  Launch launch() const {
    Launch l;
    l.exe = exe;
    l.temp = temp;
    l.report = report;
    return l;
  }
};

bool wait_for_file(const std::string& path, int seconds) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (access(path.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace

// The application ends its own parent and runs on. Its folder stays whole
// while it runs, whatever starts meanwhile; the first start after it has
// ended removes it.
TEST(Sweep, AKilledParentsFolderGoesOnceItsApplicationHasEnded) {
  ProbeApp app("sweep_killed_parent");
  Launch killing = app.launch();
  std::string done = app.root + "/done";
  killing.env.push_back({"ONEFILE_PROBE_KILL_PARENT", "1"});
  killing.env.push_back({"ONEFILE_PROBE_SLEEP_MS", "4000"});
  killing.env.push_back({"ONEFILE_PROBE_DONE", windows_path(done)});
  RunResult killed = run_launcher(killing);
  ASSERT_TRUE(killed.finished) << killed.err;
  EXPECT_EQ(9u, killed.exit_code) << "ended by its own application";
  std::vector<std::string> left = list_tree(app.temp);
  ASSERT_FALSE(left.empty());

  // A start while the application still runs leaves that folder whole.
  Launch meanwhile = app.launch();
  meanwhile.report = app.root + "/meanwhile.txt";
  RunResult second = run_launcher(meanwhile);
  ASSERT_TRUE(second.finished) << second.err;
  EXPECT_EQ(0u, second.exit_code) << second.out << second.err;
  ASSERT_FALSE(access(done.c_str(), F_OK) == 0)
      << "the application ended too soon for this test";
  EXPECT_EQ(left, list_tree(app.temp));

  ASSERT_TRUE(wait_for_file(done, 30)) << "the application did not end";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Launch after = app.launch();
  after.report = app.root + "/after.txt";
  RunResult third = run_launcher(after);
  ASSERT_TRUE(third.finished) << third.err;
  EXPECT_EQ(0u, third.exit_code) << third.out << third.err;
  EXPECT_TRUE(list_tree(app.temp).empty()) << "swept by the next start";
}

// Only folders of exactly an unpack folder's shape whose run is over go: not
// names of other shapes, not a file of that shape, not a link of that shape
// (nor anything of its target).
TEST(Sweep, SparesEverythingButTheFoldersOfRunsThatAreOver) {
  ProbeApp app("sweep_spares");
  const std::vector<std::string> others = {"onefile_12_34x", "onefile_012_34",
                                           "ONEFILE_5_6", "onefile_7_8_9",
                                           "unrelated"};
  for (const std::string& other : others) {
    write_file(app.temp + "/" + other + "/keep.txt", "keep");
  }
  write_file(app.temp + "/onefile_21_22", "a file of that shape");
  std::string outside = fresh_folder("sweep_spares/outside");
  write_file(outside + "/keep.txt", "keep");
  ASSERT_EQ(0, symlink(outside.c_str(), (app.temp + "/onefile_23_24").c_str()));
  // A run that is over: no process 4000001 exists, and nothing holds it.
  std::string over = app.temp + "/onefile_4000001_134100000000000000";
  write_file(over + "/main.dll", "MZ");
  write_file(over + "/data/read-only.txt", "x");
  chmod((over + "/data/read-only.txt").c_str(), 0444);

  RunResult run = run_launcher(app.launch());
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(0u, run.exit_code) << run.out << run.err;
  EXPECT_FALSE(access(over.c_str(), F_OK) == 0) << "the finished run's folder";
  for (const std::string& other : others) {
    EXPECT_EQ("keep", read_file(app.temp + "/" + other + "/keep.txt")) << other;
  }
  EXPECT_EQ("a file of that shape", read_file(app.temp + "/onefile_21_22"));
  struct stat link_info;
  EXPECT_EQ(0, lstat((app.temp + "/onefile_23_24").c_str(), &link_info));
  EXPECT_EQ("keep", read_file(outside + "/keep.txt"));
}
