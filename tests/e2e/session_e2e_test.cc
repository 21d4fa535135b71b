// The end of the user's session, as the compatibility layer delivers it
// (wineboot --end-session --shutdown): to each process with a window, lowest
// id first, WM_QUERYENDSESSION then WM_ENDSESSION, and the process is ended
// as soon as its handler returns. Processes without a window are left
// alone, which is how the probe, a child without windows, must be ended by
// its parent. Each test ends every windowed process of the prefix, so these
// run alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

bool wait_until(const std::function<bool()>& condition, int seconds) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void end_session() {
  std::string out, err;
  int status =
      run_command({setup().wine, "wineboot", "--end-session", "--shutdown"}, {},
                  &out, &err, 60);
  ASSERT_EQ(0, status) << "wineboot did not return: " << out << err;
}

struct Folder {
  std::string root, exe, temp, report;
};

Folder packed(const std::string& name,
              const std::vector<std::pair<std::string, std::string>>& extra) {
  Folder folder;
  folder.root = fresh_folder(name);
  write_file(folder.root + "/app/probe.dll",
             read_file(setup().win_build + "/tests/e2e/probe.dll"));
  for (const auto& [path, bytes] : extra) {
    write_file(folder.root + "/app/" + path, bytes);
  }
  pack(folder.root + "/app", "probe.dll", folder.root + "/app.archive");
  folder.exe = folder.root + "/app.exe";
  attach(folder.root + "/app.archive", folder.exe);
  folder.temp = fresh_folder(name + "/temp");
  folder.report = folder.root + "/report.txt";
  return folder;
}

}  // namespace

// While the application runs: its parent ends the child (after its grace
// period; here the child's turn would come only after the parent's) and
// removes the folder before it is itself ended.
TEST(SessionEnd, WhileTheApplicationRunsTheChildIsEndedAndTheFolderRemoved) {
  Folder app = packed("session_running", {{"data/file.txt", "data"}});
  Launch launch;
  launch.exe = app.exe;
  launch.temp = app.temp;
  launch.report = app.report;
  std::string heartbeat = app.root + "/heartbeat";
  launch.env.push_back({"ONEFILE_PROBE_SLEEP_MS", "60000"});
  launch.env.push_back({"ONEFILE_PROBE_HEARTBEAT", windows_path(heartbeat)});
  RunResult run;
  std::thread running([&] { run = run_launcher(launch); });
  bool started =
      wait_until([&] { return access(heartbeat.c_str(), F_OK) == 0; }, 60);
  auto session_ends = std::chrono::steady_clock::now();
  if (started) end_session();
  running.join();
  double seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - session_ends)
                       .count();
  ASSERT_TRUE(started) << "the application never ran";
  ASSERT_TRUE(run.finished) << run.err;
  // Its grace period and the removal, not the application's minute.
  EXPECT_LT(seconds, 20.0) << "the parent did not hear of the session's end";
  EXPECT_TRUE(list_tree(app.temp).empty()) << "removed before the parent ended";
  // The child no longer runs: its heartbeat has stopped.
  std::string beat = read_file(heartbeat);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(beat, read_file(heartbeat)) << "the child still runs";
}

// While the parent unpacks a large archive: it stops unpacking, removes what
// it wrote, and starts no child.
TEST(SessionEnd, WhileTheParentUnpacksNothingIsLeft) {
  std::vector<std::pair<std::string, std::string>> files;
  std::string block(1 << 20, 'b');
  for (int i = 0; i < 300; i++) {
    block[0] = (char)i;
    files.push_back({"data/" + std::to_string(i % 10) + "/file" +
                         std::to_string(i) + ".bin",
                     block});
  }
  Folder app = packed("session_unpacking", files);
  Launch launch;
  launch.exe = app.exe;
  launch.temp = app.temp;
  launch.report = app.report;
  RunResult run;
  std::thread running([&] { run = run_launcher(launch); });
  bool unpacking =
      wait_until([&] { return list_tree(app.temp).size() > 20; }, 60);
  if (unpacking) end_session();
  running.join();
  ASSERT_TRUE(unpacking) << "the unpacking was never seen";
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_TRUE(list_tree(app.temp).empty());
  EXPECT_FALSE(access(app.report.c_str(), F_OK) == 0) << "no child ran";
}
