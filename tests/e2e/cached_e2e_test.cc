// The cached mode, end to end: executables made by `onefile-pack exe
// --cached` from the ready cached launcher, each with a product name of its
// own so that each test has its own cache folder, run under Wine.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

// Builds deterministic bytes from position and seed; the `i >> 9` term changes the pattern every
// 512 bytes. For example, seed 1 gives 7 at i = 0 and 138 at i = 1.
std::string pattern(size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; i++) {
    data[i] = (char)((i * 131 + seed * 7) ^ (i >> 9));
  }
  return data;
}

// The probe and files beside it; big ones when a run must take a while.
std::map<std::string, std::string> app_files(size_t big_files = 0,
                                             char changed = 'a') {
  // The tree includes an empty file and a nested folder, so both must survive unpacking and
  // repair.
  std::map<std::string, std::string> files;
  files["probe.dll"] = read_file(setup().win_build + "/tests/e2e/probe.dll");
  files["readme.txt"] = "hello\n";
  files["data/empty.bin"] = "";
  files["data/one.bin"] = pattern(40000, 1);
  files["data/deep/er/two.bin"] = pattern(100001, 2);
  // Offset 500 of this file holds 234 from `pattern`, so the `changed` byte always differs from
  // it. `app_files(0, 'a')` and `app_files(0, 'b')` then differ in exactly one byte and have equal
  // sizes.
  files["data/deep/er/two.bin"][500] = changed;
  for (size_t i = 0; i < big_files; i++) {
    // Each big file is 4 << 20 = 4194304 bytes, with seeds 10 + i. The 7 * seed term gives 70, 77,
    // … 147, all distinct below 256, so no two big files have the same content.
    files["big/file" + std::to_string(i) + ".bin"] = pattern(4 << 20, 10 + i);
  }
  return files;
}

// An executable of the cached mode for `files`, named for `product`.
std::string make_cached_exe(const std::string& root, const std::string& product,
                            const std::map<std::string, std::string>& files,
                            const std::string& name = "app.exe") {
  std::string folder = root + "/app-" + name;
  // Clears any earlier source folder of this name, so no files from a previous call get packed
  // along with `files`.
  run_command({"rm", "-rf", folder}, {}, nullptr, nullptr, 60);
  for (const auto& [path, bytes] : files)
    write_file(folder + "/" + path, bytes);
  std::string exe = root + "/" + name;
  std::string out, err;
  int status = run_command(
      {setup().pack_tool, "exe", folder, "--main", "probe.dll", "-o", exe,
       "--launcher", setup().win_build + "/onefile-launcher-cached.exe",
       "--product", product, "--replace"},
      {}, &out, &err, 600);
  // The failure is recorded with EXPECT rather than ASSERT, so the path is still returned and the
  // later runs fail on their own.
  EXPECT_EQ(0, status) << out << err;
  return exe;
}

// The product's cache folder, as the Unix side sees it.
std::string product_folder(const std::string& product) {
  // Reads WINEPREFIX, which `setup()` exports. Candidates are checked in the sorted order
  // `list_tree_shallow` gives, and the first user with AppData/Local wins.
  std::string users = std::string(getenv("WINEPREFIX")) + "/drive_c/users";
  for (const std::string& user : list_tree_shallow(users)) {
    std::string local = users + "/" + user + "/AppData/Local";
    if (access(local.c_str(), F_OK) == 0) {
      return local + "/Omsery/" + product;
    }
  }
  // No user has AppData/Local yet, so this names a path that does not exist. Listings of it come
  // back empty and removing it does nothing.
  return users + "/none/AppData/Local/Omsery/" + product;
}

// Counts as a published tree a name longer than 33 characters whose '_' is followed by exactly 32
// more, excluding names starting with "launcher". For example, "x_" plus 32 characters has its '_'
// at index 34 - 33 = 1.
std::vector<std::string> published(const std::string& product) {
  std::vector<std::string> trees;
  for (const std::string& name : list_tree_shallow(product_folder(product))) {
    if (name.size() > 33 && name[name.size() - 33] == '_' &&
        name.compare(0, 8, "launcher") != 0) {
      trees.push_back(name);
    }
  }
  return trees;
}

std::vector<std::string> named(const std::string& product,
                               const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& name : list_tree_shallow(product_folder(product))) {
    // A plain prefix test; a name equal to the prefix also counts.
    if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
  }
  return found;
}

Launch launch_of(const std::string& exe, const std::string& root,
                 const std::string& name) {
  Launch launch;
  launch.exe = exe;
  // `fresh_folder` prefixes the scratch space itself, so only the last part of `root` is passed.
  // For example, ".../cached_eight" and name "3" give "cached_eight/temp-3".
  launch.temp =
      fresh_folder(root.substr(root.rfind('/') + 1) + "/temp-" + name);
  launch.report = root + "/report-" + name + ".txt";
  return launch;
}

// What the application saw of its tree, copied out by the probe.
std::map<std::string, std::string> run_and_copy(const std::string& exe,
                                                const std::string& root,
                                                const std::string& name,
                                                RunResult* run) {
  Launch launch = launch_of(exe, root, name);
  std::string copy = root + "/copy-" + name;
  // Clears the copy first, so `read_tree` sees only what this run's probe wrote. If the probe
  // copied nothing, the result is an empty map and the comparison fails.
  run_command({"rm", "-rf", copy}, {}, nullptr, nullptr, 60);
  launch.env.push_back({"ONEFILE_PROBE_COPY_TO", windows_path(copy)});
  *run = run_launcher(launch);
  return read_tree(copy);
}

void clear_product(const std::string& product) {
  run_command({"rm", "-rf", product_folder(product)}, {}, nullptr, nullptr, 60);
}

}  // namespace

// Each thread writes only its own slot of `runs` and `seen`, and both vectors are sized before any
// thread starts. The distinct names give each start its own temp, report and copy paths.
TEST(Cached, EightFirstStartsAtOnceShareOneTree) {
  const std::string product = "cached-eight";
  clear_product(product);
  std::string root = fresh_folder("cached_eight");
  std::map<std::string, std::string> files = app_files(4);
  std::string exe = make_cached_exe(root, product, files);
  std::vector<RunResult> runs(8);
  std::vector<std::map<std::string, std::string>> seen(8);
  std::vector<std::thread> starts;
  for (int i = 0; i < 8; i++) {
    starts.emplace_back([&, i] {
      seen[i] = run_and_copy(exe, root, std::to_string(i), &runs[i]);
    });
  }
  for (std::thread& start : starts) start.join();
  for (int i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(runs[i].finished) << runs[i].err;
    EXPECT_EQ(0u, runs[i].exit_code) << runs[i].out << runs[i].err;
    EXPECT_TRUE(seen[i] == files) << "every start ran with the whole tree";
  }
  EXPECT_EQ(1u, published(product).size());
  // After the racing starts, no folder named for an unpacking or a removal may remain.
  EXPECT_TRUE(named(product, "unpacking_").empty());
  EXPECT_TRUE(named(product, "removing_").empty());
}

// Ended from outside while its first start unpacks, at several moments; a
// normal start then runs with a whole tree, and nothing half done stays.
TEST(Cached, AFirstStartEndedWhileUnpackingLeavesNothingAStartWouldUse) {
  const std::string product = "cached-killed";
  std::string root = fresh_folder("cached_killed");
  std::map<std::string, std::string> files = app_files(12);
  std::string exe = make_cached_exe(root, product, files);
  // The product is cleared each round, so every ended run is a first start. The four delays catch
  // the unpacking of the twelve 4 MiB files at different points.
  for (int milliseconds : {30, 150, 400, 800}) {
    SCOPED_TRACE(milliseconds);
    clear_product(product);
    Launch killed = launch_of(exe, root, "killed");
    killed.env.push_back(
        {"ONEFILE_RUN_END_AFTER_MS", std::to_string(milliseconds)});
    RunResult ended = run_launcher(killed);
    // Only the runner's report of an exit code is required here. The value itself is not checked,
    // since the run was ended from outside.
    ASSERT_TRUE(ended.finished) << ended.err;
    RunResult run;
    std::map<std::string, std::string> seen =
        run_and_copy(exe, root, "after", &run);
    ASSERT_TRUE(run.finished) << run.err;
    EXPECT_EQ(0u, run.exit_code) << run.out << run.err;
    EXPECT_TRUE(seen == files) << "runs with the whole tree";
    EXPECT_EQ(1u, published(product).size());
    EXPECT_TRUE(named(product, "unpacking_").empty())
        << "the abandoned folder is swept";
  }
}

TEST(Cached, DeletedTruncatedOrExtendedFilesAreRepairedBeforeRunCode) {
  const std::string product = "cached-repair";
  clear_product(product);
  std::string root = fresh_folder("cached_repair");
  std::map<std::string, std::string> files = app_files();
  std::string exe = make_cached_exe(root, product, files);
  RunResult first;
  ASSERT_TRUE(run_and_copy(exe, root, "first", &first) == files);
  ASSERT_EQ(1u, published(product).size());
  // The application's files lie under "files/" in the published tree.
  std::string tree = product_folder(product) + "/" + published(product)[0];
  // Three kinds of damage: readme.txt is deleted, one.bin is cut to 10 bytes, and two.bin gets 4
  // extra bytes.
  unlink((tree + "/files/readme.txt").c_str());
  write_file(tree + "/files/data/one.bin", files["data/one.bin"].substr(0, 10));
  write_file(tree + "/files/data/deep/er/two.bin",
             files["data/deep/er/two.bin"] + "more");
  RunResult run;
  std::map<std::string, std::string> seen =
      run_and_copy(exe, root, "second", &run);
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(0u, run.exit_code) << run.out << run.err;
  EXPECT_TRUE(seen == files) << "the application read the right bytes";
  // Checks the tree on disk as well, so the repair must be written back and not only served to
  // this run.
  EXPECT_EQ(files, read_tree(tree + "/files"));
}

// The archive changed in one byte of one file, same size, swapped into the
// same executable by the system's resource update alone: a new tree; the
// old one stays while a run of it goes on, and goes once nothing uses it.
TEST(Cached, AnotherArchiveGetsANewTreeAndTheOldGoesOnceUnused) {
  const std::string product = "cached-update";
  clear_product(product);
  std::string root = fresh_folder("cached_update");
  std::string exe = make_cached_exe(root, product, app_files(0, 'a'));
  std::string old_exe = root + "/old.exe";
  // Copied before the swap, so old.exe keeps the first archive and a run of it keeps using the
  // first tree.
  run_command({"cp", exe, old_exe}, {}, nullptr, nullptr, 60);
  RunResult first;
  run_and_copy(exe, root, "first", &first);
  ASSERT_EQ(0u, first.exit_code) << first.out << first.err;
  std::vector<std::string> old_tree = published(product);
  ASSERT_EQ(1u, old_tree.size());

  // A run of the old version goes on meanwhile.
  Launch old_run = launch_of(old_exe, root, "old");
  std::string heartbeat = root + "/old-heartbeat";
  // The 6000 ms sleep keeps the old run alive across the swap and the second run.
  old_run.env.push_back({"ONEFILE_PROBE_SLEEP_MS", "6000"});
  old_run.env.push_back({"ONEFILE_PROBE_HEARTBEAT", windows_path(heartbeat)});
  RunResult old_result;
  std::thread running([&] { old_result = run_launcher(old_run); });
  // Waits up to 600 × 50 ms = 30 s for the heartbeat file, which shows the old run is under way.
  // On timeout the test goes on without it.
  for (int i = 0; i < 600 && access(heartbeat.c_str(), F_OK) != 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // The same executable with its archive swapped for one that differs in
  // one byte of one file.
  std::string changed_folder = root + "/changed";
  for (const auto& [path, bytes] : app_files(0, 'b')) {
    write_file(changed_folder + "/" + path, bytes);
  }
  pack(changed_folder, "probe.dll", root + "/changed.archive");
  std::string out, err;
  // Replaces the archive inside `exe` in place through the Windows-side resource tool run under
  // Wine, with the archive packed from the changed folder.
  ASSERT_EQ(0, run_command({setup().wine,
                            setup().win_build +
                                "/tests/e2e/onefile-update-resource.exe",
                            windows_path(exe), "10", "27",
                            windows_path(root + "/changed.archive")},
                           {}, &out, &err, 120))
      << out << err;
  RunResult second;
  std::map<std::string, std::string> seen =
      run_and_copy(exe, root, "second", &second);
  ASSERT_EQ(0u, second.exit_code) << second.out << second.err;
  EXPECT_TRUE(seen == app_files(0, 'b')) << "the new archive's bytes";
  std::vector<std::string> trees = published(product);
  // Two trees are expected: the new one and the old one, still held by the sleeping run.
  EXPECT_EQ(2u, trees.size()) << "a tree of its own; the old one in use";

  running.join();
  ASSERT_TRUE(old_result.finished) << old_result.err;
  EXPECT_EQ(0u, old_result.exit_code);
  RunResult third;
  // A third start after the old run ended is what should remove the old tree.
  run_and_copy(exe, root, "third", &third);
  EXPECT_EQ(0u, third.exit_code);
  trees = published(product);
  ASSERT_EQ(1u, trees.size()) << "the old tree goes once nothing uses it";
  EXPECT_NE(old_tree[0], trees[0]);
}
