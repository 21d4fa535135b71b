/*
 * Tests the directory memo and the climb of ensure_parent_directories against the fake system.
 * Each test reads back the memo's entries and every create_directory call in the order it was
 * made. Each test starts with the home folder on the fake disk and as the memo's only entry.
 */
#include "archive/directories.h"

#include <memory>
#include <string>
#include <vector>

#include "tests/unit/launcher_fixture.h"

namespace {

const std::u16string kHome = u"C:\\Users\\ann";

class DirectoriesTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    fake_add_directory(kHome);
    memo_ = std::make_unique<DirectoryMemo>();
    start_directory_memo(memo_.get(), kHome.c_str());
  }

  DirectoryMemo* memo() { return memo_.get(); }

  // Copies the memo's owned paths, so the checks compare text rather than pointers.
  std::vector<std::u16string> remembered() {
    return std::vector<std::u16string>(memo_->paths,
                                       memo_->paths + memo_->count);
  }

  std::vector<std::u16string> created() {
    std::vector<std::u16string> paths;
    for (const FakeCallRecord& call :
         fake_calls_of(FakeCall::create_directory)) {
      paths.push_back(call.text);
    }
    return paths;
  }

  std::unique_ptr<DirectoryMemo> memo_;
};

}  // namespace

TEST_F(DirectoriesTest, MemoStartsWithTheHomeFolderAlone) {
  EXPECT_EQ(std::vector<std::u16string>{kHome}, remembered());
  EXPECT_TRUE(ensure_directory(memo(), kHome.c_str()));
  EXPECT_TRUE(created().empty()) << "known without asking the system";
}

TEST_F(DirectoriesTest,
       ClimbCreatesMissingDirectoriesTopFirstAndRemembersThem) {
  fake_add_directory(u"C:\\Temp");
  // C:\Temp\run\a\b fails and C:\Temp\run\a fails, because their parents are missing. C:\Temp\run
  // succeeds, which leaves two levels to make on the way down.
  ensure_parent_directories(memo(), u"C:\\Temp\\run\\a\\b\\file.txt");
  const std::vector<std::u16string> expected = {
      u"C:\\Temp\\run\\a\\b", u"C:\\Temp\\run\\a",
      u"C:\\Temp\\run",  // can be created: the climb turns here
      u"C:\\Temp\\run\\a", u"C:\\Temp\\run\\a\\b"};
  EXPECT_EQ(expected, created());
  EXPECT_TRUE(fake_is_directory(u"C:\\Temp\\run\\a\\b"));

  size_t before = created().size();
  // Both parent folders are in the memo now, so neither call reaches the system.
  ensure_parent_directories(memo(), u"C:\\Temp\\run\\a\\b\\second.txt");
  ensure_parent_directories(memo(), u"C:\\Temp\\run\\a\\third.txt");
  EXPECT_EQ(before, created().size()) << "known directories make no call";
}

TEST_F(DirectoriesTest, ClimbStopsAtTheProfileFolderWithoutCreatingIt) {
  // The memo's first entry makes the profile folder known, even where the
  // disk does not have it: neither it nor its ancestors are created.
  reset_launcher_and_machine();
  start_directory_memo(memo(), kHome.c_str());
  // C:\Users\ann\new fails because its parent is not on disk. C:\Users\ann is then found in the
  // memo, and the one failed level is tried again on the way down.
  ensure_parent_directories(memo(), u"C:\\Users\\ann\\new\\f");
  const std::vector<std::u16string> expected = {u"C:\\Users\\ann\\new",
                                                u"C:\\Users\\ann\\new"};
  EXPECT_EQ(expected, created());
}

TEST_F(DirectoriesTest, ClimbStopsAtABareDriveWithoutACall) {
  fake_fail_calls_from(FakeCall::create_directory, 1, OS_ERROR_ACCESS_DENIED);
  // E:\x\y and E:\x fail, and E: passes as a bare drive without a call. The two failed levels are
  // then tried again, top first.
  ensure_parent_directories(memo(), u"E:\\x\\y\\f");
  const std::vector<std::u16string> expected = {u"E:\\x\\y", u"E:\\x", u"E:\\x",
                                                u"E:\\x\\y"};
  EXPECT_EQ(expected, created());
}

TEST_F(DirectoriesTest, ClimbWithoutAnyExistingAncestorTriesEachLevelTwice) {
  // A relative path whose top cannot be created either.
  fake_fail_calls_from(FakeCall::create_directory, 1, OS_ERROR_ACCESS_DENIED);
  // a fails and has no backslash left, so it is tried once more as the top, and then a\b is tried
  // again.
  ensure_parent_directories(memo(), u"a\\b\\f");
  const std::vector<std::u16string> expected = {u"a\\b", u"a", u"a", u"a\\b"};
  EXPECT_EQ(expected, created());
}

TEST_F(DirectoriesTest, FirstCharacterIsNeverASeparator) {
  // The only backslash is at index 0, which the cut never looks at, so nothing is asked for.
  ensure_parent_directories(memo(), u"\\file");
  EXPECT_TRUE(created().empty());
  EXPECT_EQ(1u, remembered().size()) << "no directory was asked for";
}

TEST_F(DirectoriesTest, MemoLookupCountsLetterCase) {
  fake_add_directory(u"C:\\Temp\\Run");
  EXPECT_TRUE(ensure_directory(memo(), u"C:\\Temp\\Run"));
  EXPECT_TRUE(ensure_directory(memo(), u"C:\\TEMP\\RUN"));
  EXPECT_EQ(2u, created().size()) << "the other case is not found in the memo";
  // The count is the home folder plus both spellings.
  EXPECT_EQ(3u, memo()->count) << "both forms are recorded";
}

TEST_F(DirectoriesTest, AFileInTheWayCountsAsExisting) {
  fake_add_file(u"C:\\Temp\\taken", "x");
  // The call reports that the path already exists, which counts as success, and the path is
  // remembered.
  EXPECT_TRUE(ensure_directory(memo(), u"C:\\Temp\\taken"));
  EXPECT_EQ(2u, memo()->count);
}

TEST_F(DirectoriesTest, OtherCreationErrorsAreFalseAndNotRecorded) {
  fake_fail_call(FakeCall::create_directory, 1, OS_ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ensure_directory(memo(), u"C:\\Temp"));
  EXPECT_EQ(1u, memo()->count);
}

TEST_F(DirectoriesTest, MemoStopsGrowingAt1024Entries) {
  fake_add_directory(u"C:\\d");
  for (int i = 0; i < DIRECTORY_MEMO_CAPACITY + 5; i++) {
    // Each name is distinct: a letter from i % 26 followed by i / 26 + 1 x's. Each one is recorded
    // until the memo is full.
    ensure_directory(
        memo(), (u"C:\\d\\" + std::u16string(1, (char16_t)(u'A' + i % 26)) +
                 std::u16string(i / 26 + 1, u'x'))
                    .c_str());
  }
  EXPECT_EQ((size_t)DIRECTORY_MEMO_CAPACITY, memo()->count);
  size_t calls = created().size();
  // Unrecorded directories go to the system every time, and exist.
  EXPECT_TRUE(ensure_directory(memo(), u"C:\\d\\unrecorded"));
  EXPECT_TRUE(ensure_directory(memo(), u"C:\\d\\unrecorded"));
  EXPECT_EQ(calls + 2, created().size());
}

TEST_F(DirectoriesTest, FailedMemoCopyIsNotRecordedButTheDirectoryCounts) {
  fake_add_directory(u"C:\\Temp");
  // The first allocation, which is the memo's copy, fails.
  fake_fail_call(FakeCall::allocate, 1, 8);
  EXPECT_TRUE(ensure_directory(memo(), u"C:\\Temp\\x"));
  EXPECT_EQ(1u, memo()->count);
  // The path is not in the memo, so the system is asked again and says it exists. This time the
  // copy is kept.
  EXPECT_TRUE(ensure_directory(memo(), u"C:\\Temp\\x"));
  EXPECT_EQ(2u, memo()->count);
}

TEST_F(DirectoriesTest, WorkCopyThatDoesNotFitAborts) {
  // Three units plus 4096 leave no room for the terminator in the work buffer.
  std::u16string path = u"C:\\" + std::u16string(DIRECTORY_WORK_CAPACITY, u'p');
  EXPECT_EQ(aborted(), run_void_to_end([&] {
              ensure_parent_directories(memo(), path.c_str());
            }));
}
