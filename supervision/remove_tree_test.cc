/*
 * Tests make_verbatim_path against a table of accepted and refused paths, and remove_tree against
 * the fixture's fake file system. Each removal test builds a tree under kRoot, with two files
 * outside it that must survive, removes through the verbatim root and checks what is left, which
 * handles stay open and which system calls were made. The last test makes each call fail in turn
 * and then expects a second walk to remove what the first left.
 */
#include "supervision/remove_tree.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/launcher_fixture.h"

namespace {

// kRoot names the tree for the fake file system; kVerbatimRoot is the same folder in the form
// remove_tree is given.
const std::u16string kRoot = u"C:\\Temp\\onefile_4242_1";
const std::u16string kVerbatimRoot = u"\\\\?\\C:\\Temp\\onefile_4242_1";

class RemoveTreeTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    // TreeWalk carries a 32768-unit path and REMOVAL_MAX_DEPTH levels, so each test allocates one
    // rather than holding it by value.
    walk_ = std::make_unique<TreeWalk>();
    // One outside file stands beside the root in its parent folder, the other on another path;
    // expect_outside_untouched checks both.
    fake_add_file(u"C:\\Temp\\neighbour.txt", "not ours");
    fake_add_file(u"C:\\Outside\\keep.txt", "not ours either");
  }

  // A file at the top, a folder two deep with a file at each level, and an empty folder, so the
  // walk descends, climbs back and removes folders left empty.
  void add_sample_tree() {
    fake_add_file(kRoot + u"\\main.dll", "MZ");
    fake_add_file(kRoot + u"\\a\\b\\c.bin", "c");
    fake_add_file(kRoot + u"\\a\\d.txt", "d");
    fake_add_directory(kRoot + u"\\empty");
  }

  void remove(const std::u16string& root = kVerbatimRoot) {
    remove_tree(walk_.get(), root.c_str());
  }

  static void expect_outside_untouched() {
    EXPECT_EQ("not ours", fake_file_content(u"C:\\Temp\\neighbour.txt"));
    EXPECT_EQ("not ours either", fake_file_content(u"C:\\Outside\\keep.txt"));
  }

  std::unique_ptr<TreeWalk> walk_;
};

}  // namespace

TEST(VerbatimPath, AbsolutePathsOnlyAndNeverARoot) {
  struct Case {
    std::u16string path;
    std::u16string verbatim;  // empty: refused
  };
  const Case cases[] = {
      {u"C:\\Temp\\onefile_1_2", u"\\\\?\\C:\\Temp\\onefile_1_2"},
      {u"c:/Temp/x\\", u"\\\\?\\c:\\Temp\\x"},
      {u"\\\\srv\\share\\temp\\x", u"\\\\?\\UNC\\srv\\share\\temp\\x"},
      {u"\\\\?\\C:\\Temp\\x", u"\\\\?\\C:\\Temp\\x"},
      {u"\\\\?\\UNC\\srv\\share\\x", u"\\\\?\\UNC\\srv\\share\\x"},
      // Relative to the current directory or drive, or a device path.
      {u"Temp\\onefile_1_2", u""},
      {u"C:Temp\\x", u""},
      {u"\\Temp\\x", u""},
      {u"\\\\.\\C:\\Temp\\x", u""},
      {u"", u""},
      // A drive's or a share's root: never a folder of ours.
      {u"C:\\", u""},
      {u"C:", u""},
      {u"\\\\srv\\share", u""},
      {u"\\\\srv\\share\\", u""},
      {u"\\\\?\\UNC\\srv\\share", u""},
      // Components the verbatim form would take literally.
      {u"C:\\Temp\\..\\Windows", u""},
      {u"C:\\Temp\\.\\x", u""},
      {u"C:\\Temp\\\\x", u""},
      {u"\\\\?\\C:\\Temp/x", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.path));
    // The buffer starts non-empty so that the check that a refused path leaves it emptied means
    // something.
    char16_t out[64] = {u'?'};
    EXPECT_EQ(!c.verbatim.empty(), make_verbatim_path(out, c.path.c_str(), 64));
    EXPECT_EQ(c.verbatim, std::u16string(out));
  }
  // Twelve units hold \\?\C:\Temp (10 units and a terminator) but not the further \x, which needs
  // 13: the refusal must still empty the buffer.
  char16_t small[12];
  EXPECT_FALSE(make_verbatim_path(small, u"C:\\Temp\\x", 12));
  EXPECT_EQ(u"", std::u16string(small));
}

TEST_F(RemoveTreeTest, RemovesTheFolderWithEverythingInItAndNothingElse) {
  add_sample_tree();
  remove();
  EXPECT_FALSE(fake_exists(kRoot));
  EXPECT_TRUE(fake_is_directory(u"C:\\Temp"));
  expect_outside_untouched();
  // No listing or link handle may stay open once the walk returns.
  EXPECT_EQ(0, fake_open_handles());
}

// A file, a folder and the root are each read-only: each removal is refused once, and clearing the
// bit then lets it go.
TEST_F(RemoveTreeTest, ClearsReadOnlyWhereItRefusesTheRemoval) {
  add_sample_tree();
  fake_set_read_only(kRoot + u"\\a\\d.txt", true);
  fake_set_read_only(kRoot + u"\\a\\b", true);
  fake_set_read_only(kRoot, true);
  remove();
  EXPECT_FALSE(fake_exists(kRoot));
  // Only what refused is touched: one attribute change for each.
  EXPECT_EQ(3, fake_count(FakeCall::set_file_attributes));
  // Each new attribute value has the read-only bit off.
  for (const FakeCallRecord& change :
       fake_calls_of(FakeCall::set_file_attributes)) {
    EXPECT_EQ(0u, change.number & OS_FILE_ATTRIBUTE_READONLY);
  }
}

TEST_F(RemoveTreeTest, ALinkIsRemovedItselfAndItsTargetKeepsItsFiles) {
  add_sample_tree();
  fake_add_link(kRoot + u"\\a\\to_outside", u"C:\\Outside");
  remove();
  EXPECT_FALSE(fake_exists(kRoot));
  expect_outside_untouched();
  // No listing path contains the link's name, so the walk never entered it.
  for (const FakeCallRecord& listing :
       fake_calls_of(FakeCall::find_first_file)) {
    EXPECT_EQ(std::u16string::npos, listing.text.find(u"to_outside"));
  }
}

TEST_F(RemoveTreeTest, ALinkInPlaceOfTheFolderIsRemovedItself) {
  fake_add_link(kRoot, u"C:\\Outside");
  remove();
  EXPECT_FALSE(fake_exists(kRoot));
  expect_outside_untouched();
  // A link at the root is removed before any listing starts.
  EXPECT_EQ(0, fake_count(FakeCall::find_first_file));
}

// A system that follows a link whatever it is asked: removing through it
// would take the target (here an empty folder), so the link stays instead.
TEST_F(RemoveTreeTest, ALinkThatCannotBeOpenedItselfStaysWithItsTarget) {
  // When the link handle reports the target rather than a reparse point, remove_link leaves both
  // links; only file.txt goes, and the root stays because it is not empty.
  fake_machine().links_followed_on_open = true;
  fake_add_directory(u"C:\\EmptyOutside");
  fake_add_file(kRoot + u"\\file.txt", "x");
  fake_add_link(kRoot + u"\\to_empty", u"C:\\EmptyOutside");
  fake_add_link(kRoot + u"\\to_outside", u"C:\\Outside");
  remove();
  EXPECT_TRUE(fake_is_directory(u"C:\\EmptyOutside"));
  expect_outside_untouched();
  EXPECT_FALSE(fake_exists(kRoot + u"\\file.txt"));
  EXPECT_EQ((std::vector<std::u16string>{kRoot + u"\\to_empty",
                                         kRoot + u"\\to_outside"}),
            fake_list_below(kRoot));
}

TEST_F(RemoveTreeTest, AFileInPlaceOfTheFolderIsLeftAlone) {
  fake_add_file(kRoot, "a file, not a folder of ours");
  remove();
  EXPECT_EQ("a file, not a folder of ours", fake_file_content(kRoot));
}

TEST_F(RemoveTreeTest, AFileInUseStaysWithTheFoldersHoldingItAndTheRestGoes) {
  add_sample_tree();
  fake_add_file(kRoot + u"\\a\\b\\z.bin", "later");
  fake_hold_open(kRoot + u"\\a\\b\\c.bin", true);
  remove();
  // c.bin in use keeps a\b and a; z.bin, d.txt, main.dll and the empty folder go.
  EXPECT_EQ((std::vector<std::u16string>{kRoot + u"\\a", kRoot + u"\\a\\b",
                                         kRoot + u"\\a\\b\\c.bin"}),
            fake_list_below(kRoot));
  // Once the file is released, a second walk removes what the first left.
  fake_hold_open(kRoot + u"\\a\\b\\c.bin", false);
  remove();
  EXPECT_FALSE(fake_exists(kRoot));
}

TEST_F(RemoveTreeTest, PathsOf32000CharactersAreRemoved) {
  std::u16string path = kRoot;
  while (path.size() < 32000 - 250) path += u"\\" + std::u16string(249, u'd');
  // Folders of 249 units until the path nears 32000, then one file name that brings it to exactly
  // 32000, within the 32768-unit capacity.
  path += u"\\" + std::u16string(32000 - path.size() - 1, u'f');
  ASSERT_EQ(32000u, path.size());
  fake_add_file(path, "deep");
  fake_add_file(kRoot + u"\\top.txt", "top");
  remove();
  EXPECT_FALSE(fake_exists(kRoot));
  expect_outside_untouched();
}

TEST_F(RemoveTreeTest, APathTooLongForTheSystemIsSkippedAndTheRestGoes) {
  std::u16string path = kRoot;
  while (path.size() < 32770) path += u"\\" + std::u16string(249, u'd');
  // The folders push the path past 32770 units, so enter_name refuses the deepest names and the
  // walk skips them, yet top.txt still goes.
  fake_add_file(path + u"\\beyond.txt", "beyond");
  fake_add_file(kRoot + u"\\top.txt", "top");
  remove();
  EXPECT_FALSE(fake_exists(kRoot + u"\\top.txt"));
  EXPECT_TRUE(fake_exists(path + u"\\beyond.txt"));
  expect_outside_untouched();
}

// Each call of a walk made to fail in turn: nothing outside is touched, no
// listing is left open, and a walk without faults then removes the rest.
TEST_F(RemoveTreeTest, AFaultAtAnyCallLeavesTheRestForTheNextWalk) {
  each_call_failing(
      [this] {
        // SetUp runs again so that each failing run starts from a new walk and the same tree.
        SetUp();
        // The read-only file and the link bring attribute clearing and link removal into the calls
        // that are made to fail.
        add_sample_tree();
        fake_set_read_only(kRoot + u"\\a\\d.txt", true);
        fake_add_link(kRoot + u"\\link", u"C:\\Outside");
      },
      [this] { remove(); },
      [this](FakeCall failed) {
        // A close that fails leaves its handle open, as the system would.
        if (failed != FakeCall::close_handle) {
          EXPECT_EQ(0, fake_open_handles());
        }
        EXPECT_EQ(0, fake_handle_misuses());
        expect_outside_untouched();
        remove();
        EXPECT_FALSE(fake_exists(kRoot));
      });
}
