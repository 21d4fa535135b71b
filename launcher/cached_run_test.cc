#include "cache/cached_tree.h"

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cache/cache_names.h"
#include "launcher/launcher.h"
#include "supervision/shared_state.h"
#include "supervision/supervision.h"
#include "tests/unit/launcher_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ONEFILE_CAN_POISON 1
#endif

namespace {

const std::u16string kOwnPath = u"C:\\Apps\\tool.exe";
const std::u16string kProduct =
    u"C:\\Users\\ann\\AppData\\Local\\Omsery\\vorel";

std::vector<ArchiveEntry> entries(char last_byte = 'z') {
  std::string big(70000, 'b');
  big.back() = last_byte;
  return {{u"main.dll", "MZ run_code"},
          {u"readme.txt", "hello"},
          {u"data\\a\\big.bin", big},
          {u"data\\empty", ""}};
}

class CachedTreeTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    prepare(entries());
  }

  static void prepare(const std::vector<ArchiveEntry>& files) {
    FakeMachine& machine = fake_machine();
    machine.module_path = kOwnPath;
    machine.command_line = u"tool";
    machine.has_archive = true;
    machine.archive = make_archive(files);
    machine.child.exit_code = 7;
    fake_add_file(kOwnPath, "MZ");
    fake_add_directory(u"C:\\Temp");
    fake_add_directory(u"C:\\Users\\ann\\AppData\\Local");
  }

  // The same machine, as a new start of the launcher.
  static void start_again() {
    reset_shared_state();
    fake_restart_process();
  }

  static Outcome run() {
    return run_to_end([] { return run_launcher(true); });
  }

  // The folders and files directly in the product's folder.
  static std::vector<std::u16string> product_entries() {
    std::vector<std::u16string> found;
    for (const std::u16string& path : fake_list_below(kProduct)) {
      if (path.find(u'\\', kProduct.size() + 1) == std::u16string::npos) {
        found.push_back(path.substr(kProduct.size() + 1));
      }
    }
    return found;
  }

  static std::u16string published() {
    for (const std::u16string& name : product_entries()) {
      if (parse_cache_entry(name.c_str()).kind == CACHE_ENTRY_PUBLISHED) {
        return kProduct + u"\\" + name;
      }
    }
    return u"";
  }

  static void expect_whole(const std::u16string& tree,
                           const std::vector<ArchiveEntry>& files) {
    for (const ArchiveEntry& entry : files) {
      EXPECT_EQ(entry.data, fake_file_content(tree + u"\\files\\" + entry.name))
          << utf8(entry.name);
    }
    EXPECT_EQ(32u, fake_file_content(tree + u"\\complete").size());
  }
};

}  // namespace

TEST_F(CachedTreeTest, AFirstStartPublishesTheTreeAndKeepsIt) {
  std::vector<std::u16string> seen_by_child;
  fake_machine().child.on_start = [&](uint32_t) {
    seen_by_child = product_entries();
  };
  EXPECT_EQ(returned(7), run());
  std::u16string tree = published();
  ASSERT_NE(u"", tree);
  EXPECT_EQ(0u, tree.find(kProduct + u"\\2.2.2.0_"));
  expect_whole(tree, entries());
  // Published (and remembered) before the child started; nothing beside.
  ASSERT_EQ(2u, seen_by_child.size());
  EXPECT_EQ(2u, product_entries().size()) << "the tree and the memo";
  EXPECT_EQ(0u, product_entries()[1].find(u"launcher_"));
  EXPECT_EQ("", fake_stdout() + fake_stderr());
  EXPECT_EQ(0, fake_open_handles());
}

// A later start finds the tree by the memo: it reads none of the archive's
// file data (poisoned here, so that a read would fail the test) and writes
// nothing.
TEST_F(CachedTreeTest, AWarmStartReadsNoFileDataAndWritesNothing) {
  ASSERT_EQ(returned(7), run());
  start_again();
#ifdef ONEFILE_CAN_POISON
  std::vector<uint8_t>& archive = fake_machine().archive;
  size_t at = 3;
  for (const ArchiveEntry& entry : entries()) {
    at += 2 * (entry.name.size() + 1) + 8;
    ASAN_POISON_MEMORY_REGION(archive.data() + at, entry.data.size());
    at += entry.data.size();
  }
#endif
  EXPECT_EQ(returned(7), run());
#ifdef ONEFILE_CAN_POISON
  ASAN_UNPOISON_MEMORY_REGION(archive.data(), archive.size());
#endif
  EXPECT_EQ(0, fake_count(FakeCall::write_file));
  EXPECT_EQ(0, fake_count(FakeCall::create_directory));
  EXPECT_EQ((int)entries().size(), fake_count(FakeCall::get_file_size));
}

TEST_F(CachedTreeTest, MissingOrResizedFilesAreRepairedBeforeTheChildRuns) {
  ASSERT_EQ(returned(7), run());
  std::u16string tree = published();
  std::string big = entries()[2].data;
  fake_add_file(tree + u"\\files\\readme.txt", "hello, and more");
  fake_add_file(tree + u"\\files\\data\\a\\big.bin", big.substr(0, 1000));
  std::vector<std::u16string> below = fake_list_below(tree + u"\\files");
  for (const std::u16string& path : below) {
    if (path.find(u"empty") != std::u16string::npos) {
      os_delete_file(path.c_str());
    }
  }
  os_delete_file((tree + u"\\complete").c_str());
  start_again();
  bool whole_at_start = false;
  fake_machine().child.on_start = [&](uint32_t) {
    whole_at_start =
        fake_file_content(tree + u"\\files\\data\\a\\big.bin") == big &&
        fake_exists(tree + u"\\files\\data\\empty");
  };
  EXPECT_EQ(returned(7), run());
  EXPECT_TRUE(whole_at_start);
  expect_whole(tree, entries());
  // Written beside, then moved over: nothing of that is left.
  EXPECT_EQ(8u, fake_list_below(tree).size())
      << "files, main.dll, readme.txt, data, a, big.bin, empty, the record";
}

// One byte of one file changed, same size, in a new executable: a tree of
// its own; the old one, which nothing uses, goes at the end of the run,
// with its memo.
TEST_F(CachedTreeTest, AnotherArchiveGetsItsOwnTreeAndTheOldOneGoes) {
  ASSERT_EQ(returned(7), run());
  std::u16string old_tree = published();
  start_again();
  fake_machine().archive = make_archive(entries('y'));
  fake_add_file(kOwnPath, "MZ, rebuilt");
  EXPECT_EQ(returned(7), run());
  std::u16string new_tree = published();
  EXPECT_NE(old_tree, new_tree);
  expect_whole(new_tree, entries('y'));
  EXPECT_FALSE(fake_exists(old_tree));
  EXPECT_EQ(2u, product_entries().size()) << "the new tree and its memo";
}

TEST_F(CachedTreeTest, ATreeARunningInstanceHoldsIsKept) {
  ASSERT_EQ(returned(7), run());
  std::u16string old_tree = published();
  fake_hold_folder_mark(old_tree, true);
  start_again();
  fake_machine().archive = make_archive(entries('y'));
  fake_add_file(kOwnPath, "MZ, rebuilt");
  EXPECT_EQ(returned(7), run());
  expect_whole(old_tree, entries());
  fake_hold_folder_mark(old_tree, false);
  start_again();
  EXPECT_EQ(returned(7), run());
  EXPECT_FALSE(fake_exists(old_tree)) << "once nothing holds it";
}

// What runs left behind: a folder half unpacked by a run whose parent is
// gone, and one half removed; swept at the end of the next run. One whose
// parent still runs stays.
TEST_F(CachedTreeTest, WhatOtherRunsLeftHalfDoneIsSwept) {
  fake_add_file(kProduct + u"\\unpacking_100_5\\files\\main.dll", "MZ");
  fake_add_file(kProduct + u"\\removing_101_5_0\\files\\x", "x");
  fake_add_process(102, u"C:\\Apps\\tool.exe", 1);
  fake_add_file(kProduct + u"\\unpacking_102_5\\files\\main.dll", "MZ");
  fake_add_file(kProduct + u"\\unrelated\\keep.txt", "keep");
  EXPECT_EQ(returned(7), run());
  EXPECT_FALSE(fake_exists(kProduct + u"\\unpacking_100_5"));
  EXPECT_FALSE(fake_exists(kProduct + u"\\removing_101_5_0"));
  EXPECT_TRUE(fake_exists(kProduct + u"\\unpacking_102_5\\files\\main.dll"));
  EXPECT_EQ("keep", fake_file_content(kProduct + u"\\unrelated\\keep.txt"));
}

// Another start publishes the same tree while this one unpacks: this one
// removes its own and runs from the winner's.
TEST_F(CachedTreeTest, AStartThatLosesTheRaceUsesTheWinnersTree) {
  ASSERT_EQ(returned(7), run());
  std::u16string tree = published();
  std::vector<std::u16string> winner = fake_list_below(tree);
  std::vector<std::pair<std::u16string, std::string>> files;
  for (const std::u16string& path : winner) {
    if (!fake_is_directory(path))
      files.push_back({path, fake_file_content(path)});
  }
  // A fresh machine with the same files but no tree and no memo.
  reset_launcher_and_machine();
  prepare(entries());
  int creates = 0;
  fake_before_call(FakeCall::write_file, 2, [&] {
    for (const auto& [path, bytes] : files) fake_add_file(path, bytes);
    creates++;
  });
  EXPECT_EQ(returned(7), run());
  EXPECT_EQ(1, creates);
  EXPECT_EQ(tree, published());
  expect_whole(tree, entries());
  for (const std::u16string& name : product_entries()) {
    EXPECT_NE(CACHE_ENTRY_UNPACKING, parse_cache_entry(name.c_str()).kind)
        << utf8(name);
  }
}

TEST_F(CachedTreeTest, AStopDuringTheFirstUnpackingLeavesNothingPublished) {
  std::thread handler;
  fake_before_call(FakeCall::write_file, 2, [&] {
    handler = std::thread([] { console_ctrl_handler(OS_CTRL_C_EVENT); });
    while (!shared_cleanup_begun.load()) std::this_thread::yield();
  });
  EXPECT_EQ(exited(STOPPED_RUN_EXIT_CODE), run());
  handler.join();
  EXPECT_EQ(u"", published());
  for (const std::u16string& name : product_entries()) {
    EXPECT_NE(CACHE_ENTRY_UNPACKING, parse_cache_entry(name.c_str()).kind)
        << utf8(name);
  }
  EXPECT_EQ(0, fake_count(FakeCall::create_process));
}

// Each platform call of a first start, then of a warm one, made to fail in
// turn: whatever the run ends with, a published tree is always whole, and
// the next start runs from a whole tree.
TEST_F(CachedTreeTest, AFaultAtAnyCallNeverLeavesAPublishedTreeBroken) {
  for (bool warm : {false, true}) {
    SCOPED_TRACE(warm ? "warm" : "cold");
    each_call_failing(
        [warm] {
          prepare(entries());
          if (warm) {
            ASSERT_EQ(returned(7), run());
            start_again();
          }
        },
        [] { run(); },
        [](FakeCall) {
          std::u16string tree = published();
          if (!tree.empty() && fake_exists(tree + u"\\complete")) {
            expect_whole(tree, entries());
          }
          start_again();
          EXPECT_EQ(returned(7), run()) << fake_stdout() << fake_stderr();
          expect_whole(published(), entries());
        });
  }
}

// The child of a cached run finds the same tree, by the memo its parent
// wrote, and runs the main module from it.
TEST_F(CachedTreeTest, TheChildRunsTheMainModuleFromThePublishedTree) {
  ASSERT_EQ(returned(7), run());
  std::u16string tree = published();
  start_again();
  fake_add_process(4242, kOwnPath);
  fake_set_env(u"" ONEFILE_ENV_PARENT, u"4242");
  fake_set_env(u"" ONEFILE_ENV_START, u"134100000000000000");
  fake_set_run_code(recording_run_code);
  run_code_record().result = 9;
  EXPECT_EQ(returned(9), run());
  EXPECT_EQ(1, run_code_record().calls);
  std::vector<FakeCallRecord> loads = fake_calls_of(FakeCall::load_library);
  ASSERT_EQ(1u, loads.size());
  EXPECT_EQ(tree + u"\\files\\main.dll", loads[0].text);
  EXPECT_EQ(0, fake_count(FakeCall::write_file));
}
