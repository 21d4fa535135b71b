#include "archive/directories.h"

#include <string>
#include <vector>

#include "tests/unit/launcher_fixture.h"

namespace {

class DirectoriesTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    fake_add_directory(u"C:\\Users\\ann");
  }

  std::vector<std::u16string> created() {
    std::vector<std::u16string> paths;
    for (const FakeCallRecord& call :
         fake_calls_of(FakeCall::create_directory)) {
      paths.push_back(call.text);
    }
    return paths;
  }
};

}  // namespace

TEST_F(DirectoriesTest, MemoIsSeededWithTheProfileFolderAtTheFirstCall) {
  fake_machine().profile_folder = u"C:\\Users\\ann\\";
  EXPECT_TRUE(ensure_directory(u"C:\\Users\\ann"));
  ASSERT_EQ(1u, directory_memo_count());
  EXPECT_EQ(std::u16string(u"C:\\Users\\ann"), directory_memo_entry(0));
  EXPECT_TRUE(created().empty());
}

TEST_F(DirectoriesTest, SeedFailureNamesHomeAndAborts) {
  fake_fail_call(FakeCall::get_folder_path, 1, 0);
  EXPECT_EQ(aborted(), run_to_end([] { return ensure_directory(u"C:\\x"); }));
  EXPECT_EQ("Error, couldn't runtime expand spec '{HOME}'.\n", fake_stderr());
}

TEST_F(DirectoriesTest,
       ClimbCreatesMissingDirectoriesTopFirstAndRemembersThem) {
  fake_add_directory(u"C:\\Temp");
  ensure_parent_directories(u"C:\\Temp\\run\\a\\b\\file.txt");
  const std::vector<std::u16string> expected = {
      u"C:\\Temp\\run\\a\\b", u"C:\\Temp\\run\\a",
      u"C:\\Temp\\run",  // can be created: the climb turns here
      u"C:\\Temp\\run\\a", u"C:\\Temp\\run\\a\\b"};
  EXPECT_EQ(expected, created());
  EXPECT_TRUE(fake_is_directory(u"C:\\Temp\\run\\a\\b"));

  size_t before = created().size();
  ensure_parent_directories(u"C:\\Temp\\run\\a\\b\\second.txt");
  ensure_parent_directories(u"C:\\Temp\\run\\a\\third.txt");
  EXPECT_EQ(before, created().size()) << "known directories make no call";
}

TEST_F(DirectoriesTest, ClimbStopsAtTheProfileFolderWithoutCreatingIt) {
  // The memo's first entry makes the profile folder known, even where the
  // disk does not have it: neither it nor its ancestors are created.
  reset_launcher_and_machine();
  ensure_parent_directories(u"C:\\Users\\ann\\new\\f");
  const std::vector<std::u16string> expected = {u"C:\\Users\\ann\\new",
                                                u"C:\\Users\\ann\\new"};
  EXPECT_EQ(expected, created());
}

TEST_F(DirectoriesTest, ClimbStopsAtABareDriveWithoutACall) {
  fake_fail_calls_from(FakeCall::create_directory, 1, OS_ERROR_ACCESS_DENIED);
  ensure_parent_directories(u"E:\\x\\y\\f");
  const std::vector<std::u16string> expected = {u"E:\\x\\y", u"E:\\x", u"E:\\x",
                                                u"E:\\x\\y"};
  EXPECT_EQ(expected, created());
}

TEST_F(DirectoriesTest, ClimbWithoutAnyExistingAncestorTriesEachLevelTwice) {
  // A relative path whose top cannot be created either.
  fake_fail_calls_from(FakeCall::create_directory, 1, OS_ERROR_ACCESS_DENIED);
  ensure_parent_directories(u"a\\b\\f");
  const std::vector<std::u16string> expected = {u"a\\b", u"a", u"a", u"a\\b"};
  EXPECT_EQ(expected, created());
}

TEST_F(DirectoriesTest, FirstCharacterIsNeverASeparator) {
  ensure_parent_directories(u"\\file");
  EXPECT_TRUE(created().empty());
  EXPECT_EQ(0u, directory_memo_count()) << "no directory was asked for";
}

TEST_F(DirectoriesTest, MemoLookupCountsLetterCase) {
  fake_add_directory(u"C:\\Temp\\Run");
  EXPECT_TRUE(ensure_directory(u"C:\\Temp\\Run"));
  EXPECT_TRUE(ensure_directory(u"C:\\TEMP\\RUN"));
  EXPECT_EQ(2u, created().size()) << "the other case is not found in the memo";
  EXPECT_EQ(3u, directory_memo_count()) << "both forms are recorded";
}

TEST_F(DirectoriesTest, AFileInTheWayCountsAsExisting) {
  fake_add_file(u"C:\\Temp\\taken", "x");
  EXPECT_TRUE(ensure_directory(u"C:\\Temp\\taken"));
  EXPECT_EQ(2u, directory_memo_count());
}

TEST_F(DirectoriesTest, OtherCreationErrorsAreFalseAndNotRecorded) {
  fake_fail_call(FakeCall::create_directory, 1, OS_ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ensure_directory(u"C:\\Temp"));
  EXPECT_EQ(1u, directory_memo_count());
}

TEST_F(DirectoriesTest, MemoStopsGrowingAt1024Entries) {
  fake_add_directory(u"C:\\d");
  for (int i = 0; i < DIRECTORY_MEMO_CAPACITY + 5; i++) {
    ensure_directory((u"C:\\d\\" +
                      std::u16string(1, (char16_t)(u'A' + i % 26)) +
                      std::u16string(i / 26 + 1, u'x'))
                         .c_str());
  }
  EXPECT_EQ((size_t)DIRECTORY_MEMO_CAPACITY, directory_memo_count());
  size_t calls = created().size();
  // Unrecorded directories go to the system every time, and exist.
  EXPECT_TRUE(ensure_directory(u"C:\\d\\unrecorded"));
  EXPECT_TRUE(ensure_directory(u"C:\\d\\unrecorded"));
  EXPECT_EQ(calls + 2, created().size());
}

TEST_F(DirectoriesTest, FailedMemoCopyIsNotRecordedButTheDirectoryCounts) {
  fake_add_directory(u"C:\\Temp");
  ensure_directory(u"C:\\Temp");  // seeds
  fake_fail_call(FakeCall::allocate, 1, 8);
  EXPECT_TRUE(ensure_directory(u"C:\\Temp\\x"));
  EXPECT_EQ(2u, directory_memo_count());
  EXPECT_TRUE(ensure_directory(u"C:\\Temp\\x"));
  EXPECT_EQ(3u, directory_memo_count());
}

TEST_F(DirectoriesTest, WorkCopyThatDoesNotFitAborts) {
  std::u16string path = u"C:\\" + std::u16string(DIRECTORY_WORK_CAPACITY, u'p');
  EXPECT_EQ(aborted(),
            run_void_to_end([&] { ensure_parent_directories(path.c_str()); }));
}
