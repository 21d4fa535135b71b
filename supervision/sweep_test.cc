/*
 * Tests the sweep of finished runs' folders on the fake machine. SetUp puts the own run's folder
 * under C:\Temp and holds its mark, as a running parent does. Each test then adds folders left by
 * other runs and checks which ones the sweep removes. A parent counts as alive only through fake
 * processes whose creation time is compared with the stamp in the folder name, and kNow is the own
 * run's stamp. The name parser is tested on its own, with names that just miss the shape.
 */
#include "supervision/sweep.h"

#include <memory>
#include <string>
#include <vector>

#include "tests/unit/launcher_fixture.h"

namespace {

const std::u16string kTemp = u"C:\\Temp";
// The sweep skips this folder by its name, and its mark keeps probes off it as well.
const std::u16string kOwn = kTemp + u"\\onefile_4242_134100000000000000";
const uint64_t kNow = 134100000000000000ull;

// Digits and ASCII only, so widening each char to char16_t gives the same name.
std::u16string run_folder(uint32_t id, uint64_t stamp) {
  std::string name =
      "onefile_" + std::to_string(id) + "_" + std::to_string(stamp);
  return kTemp + u"\\" + std::u16string(name.begin(), name.end());
}

class SweepTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    walk_ = std::make_unique<TreeWalk>();
    fake_add_file(kOwn + u"\\main.dll", "MZ");
    // This is the one handle expected open after a sweep.
    own_mark_ = os_open_folder_mark(kOwn.c_str());
  }

  void TearDown() override {
    os_close_handle(own_mark_);
    LauncherTest::TearDown();
  }

  // A folder a run left: files, a folder, a read-only file.
  static std::u16string add_left_behind(uint32_t id, uint64_t stamp) {
    // Three entries below the folder; a count of 3 later means the folder was left untouched. The
    // read-only file checks that removal copes with that attribute.
    std::u16string folder = run_folder(id, stamp);
    fake_add_file(folder + u"\\main.dll", "MZ");
    fake_add_file(folder + u"\\data\\read-only.txt", "x");
    fake_set_read_only(folder + u"\\data\\read-only.txt", true);
    return folder;
  }

  void sweep() { sweep_finished_runs(walk_.get(), kOwn.c_str()); }

  std::unique_ptr<TreeWalk> walk_;
  os_handle own_mark_ = nullptr;
};

}  // namespace

TEST(RunFolderName, ExactlyTheShapeOfAnUnpackFolder) {
  struct Case {
    const char16_t* name;
    bool matches;
    uint32_t id;
    uint64_t stamp;
  };
  // The bounds are exact: 4294967295 and 18446744073709551615 pass, one more fails. Leading zeros,
  // empty parts, a third part, signs, spaces, other letter case and suffixes all fail.
  const Case cases[] = {
      {u"onefile_4242_134100000000000000", true, 4242, 134100000000000000ull},
      {u"onefile_0_7", true, 0, 7},
      {u"onefile_4294967295_18446744073709551615", true, 4294967295u,
       18446744073709551615ull},
      {u"onefile_4294967296_1", false, 0, 0},
      {u"onefile_1_18446744073709551616", false, 0, 0},
      {u"onefile_", false, 0, 0},
      {u"onefile_1", false, 0, 0},
      {u"onefile_1_", false, 0, 0},
      {u"onefile__1", false, 0, 0},
      {u"onefile_01_2", false, 0, 0},
      {u"onefile_1_02", false, 0, 0},
      {u"onefile_1_2x", false, 0, 0},
      {u"onefile_1_2_3", false, 0, 0},
      {u"onefile_+1_2", false, 0, 0},
      {u"onefile_ 1_2", false, 0, 0},
      {u"Onefile_1_2", false, 0, 0},
      {u"ONEFILE_1_2", false, 0, 0},
      {u"xonefile_1_2", false, 0, 0},
      {u"onefile_1_2.old", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.name));
    // The 99s are only compared when the name matches.
    uint32_t id = 99;
    uint64_t stamp = 99;
    EXPECT_EQ(c.matches, parse_run_folder_name(c.name, &id, &stamp));
    if (c.matches) {
      EXPECT_EQ(c.id, id);
      EXPECT_EQ(c.stamp, stamp);
    }
  }
}

TEST_F(SweepTest, RemovesFoldersOfRunsThatAreOverAndSparesEverythingElse) {
  std::u16string over = add_left_behind(100, kNow - 5);
  // Its id now belongs to a process started after the stamp.
  std::u16string id_reused = add_left_behind(101, kNow - 5);
  // Created at kNow+1000, after the stamp kNow-5, so run_parent_alive is false and the folder
  // goes.
  fake_add_process(101, u"C:\\Other\\other.exe", kNow + 1000);
  // Its parent is alive (before marking its folder, say).
  std::u16string parent_alive = add_left_behind(102, kNow - 5);
  // Created at kNow-100, not after kNow-5, so the parent counts as alive and its folder stays.
  fake_add_process(102, u"C:\\Apps\\tool.exe", kNow - 100);
  // Its parent was killed; its child still runs and holds the mark.
  std::u16string child_runs = add_left_behind(103, kNow - 5);
  // The held mark makes the exclusive probe fail, so the folder is kept.
  fake_hold_folder_mark(child_runs, true);
  // Not of the shape, a file of the shape, a link of the shape.
  std::vector<std::u16string> others = {
      kTemp + u"\\onefile_104_0123", kTemp + u"\\Onefile_105_1",
      kTemp + u"\\onefile_106_1.bak", kTemp + u"\\unrelated"};
  for (const std::u16string& other : others) {
    fake_add_file(other + u"\\keep.txt", "keep");
  }
  fake_add_file(kTemp + u"\\onefile_107_1", "a file");
  fake_add_file(u"C:\\Elsewhere\\keep.txt", "keep");
  // A link has the reparse-point attribute and is skipped, so its target under C:\Elsewhere is
  // never walked.
  fake_add_link(kTemp + u"\\onefile_108_1", u"C:\\Elsewhere");

  sweep();

  EXPECT_FALSE(fake_exists(over));
  EXPECT_FALSE(fake_exists(id_reused));
  EXPECT_EQ(3u, fake_list_below(parent_alive).size());
  EXPECT_EQ(3u, fake_list_below(child_runs).size());
  for (const std::u16string& other : others) {
    EXPECT_EQ("keep", fake_file_content(other + u"\\keep.txt")) << utf8(other);
  }
  EXPECT_EQ("a file", fake_file_content(kTemp + u"\\onefile_107_1"));
  EXPECT_TRUE(fake_exists(kTemp + u"\\onefile_108_1"));
  EXPECT_EQ("keep", fake_file_content(u"C:\\Elsewhere\\keep.txt"));
  EXPECT_TRUE(fake_exists(kOwn + u"\\main.dll"));
  // The probes and the listing are all closed again.
  EXPECT_EQ(1, fake_open_handles()) << "only the own mark";

  // Once the orphaned child has ended, the next start removes its folder.
  fake_hold_folder_mark(child_runs, false);
  sweep();
  EXPECT_FALSE(fake_exists(child_runs));
}

TEST_F(SweepTest, RemovesAtMost32FoldersAStart) {
  // SWEEP_MOST_REMOVED is 32, so the first sweep leaves 8 of the 40 and the next start removes
  // them.
  for (uint32_t id = 1; id <= 40; id++) add_left_behind(id, kNow - id);
  sweep();
  size_t left = 0;
  for (uint32_t id = 1; id <= 40; id++)
    left += fake_exists(run_folder(id, kNow - id));
  EXPECT_EQ(8u, left);
  sweep();
  for (uint32_t id = 1; id <= 40; id++) {
    EXPECT_FALSE(fake_exists(run_folder(id, kNow - id)));
  }
}

TEST_F(SweepTest, BeginsNoRemovalOnceItsSecondIsUp) {
  for (uint32_t id = 1; id <= 10; id++) add_left_behind(id, kNow - id);
  // Counting from the start reading, the clock reads 300, 600 and 900 ms at the first three
  // candidates, so those removals begin; at 1200 ms the limit of SWEEP_MOST_MILLISECONDS stops the
  // loop.
  fake_machine().tick_step = 300;  // each reading of the clock, 300 ms on
  sweep();
  size_t left = 0;
  for (uint32_t id = 1; id <= 10; id++)
    left += fake_exists(run_folder(id, kNow - id));
  EXPECT_EQ(7u, left) << "three removals begin within the second";
}

// Each call of a sweep made to fail in turn: whatever fails, what is not a
// finished run's folder stays, and no handle is left open.
TEST_F(SweepTest, AFaultAtAnyCallSparesWhatIsNotOver) {
  each_call_failing(
      [this] {
        // Each round calls SetUp again, so every failure meets the same fresh disk.
        SetUp();
        add_left_behind(100, kNow - 5);
        add_left_behind(103, kNow - 5);
        fake_hold_folder_mark(run_folder(103, kNow - 5), true);
        fake_add_file(kTemp + u"\\onefile_107_1", "a file");
        fake_add_file(u"C:\\Elsewhere\\keep.txt", "keep");
        fake_add_link(kTemp + u"\\onefile_108_1", u"C:\\Elsewhere");
      },
      [this] { sweep(); },
      [](FakeCall failed) {
        // Whatever call fails, the folder whose mark is held keeps its three entries, as do the
        // file of the shape and the link's target.
        EXPECT_EQ(3u, fake_list_below(run_folder(103, kNow - 5)).size());
        EXPECT_EQ("a file", fake_file_content(kTemp + u"\\onefile_107_1"));
        EXPECT_EQ("keep", fake_file_content(u"C:\\Elsewhere\\keep.txt"));
        EXPECT_TRUE(fake_exists(kOwn + u"\\main.dll"));
        if (failed != FakeCall::close_handle) {
          EXPECT_EQ(1, fake_open_handles()) << "only the own mark";
        }
      });
}
