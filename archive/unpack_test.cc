/*
 * Drives the parent's unpacking end to end against the fake machine. Each run checks the header,
 * makes the unpack directory below the home folder and unpacks. The tests then read back file
 * contents, write sizes, call counts and messages. They cover chunking, replacing existing files,
 * each way an archive can be malformed or cut off, failing creates and writes, and the limits on
 * path length.
 */
#include "archive/unpack.h"

#include <string>

#include "archive/attached_archive.h"
#include "archive/main_module_path.h"
#include "tests/unit/launcher_fixture.h"

namespace {

const std::u16string kUnpack = u"C:\\Temp\\onefile_4242_1";
const std::u16string kHome = u"C:\\Users\\ann";

class UnpackTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    fake_add_directory(u"C:\\Temp");
    fake_add_directory(kHome);
  }

  // Unpacks `archive` below `directory`, from just past its header.
  Outcome unpack(const std::vector<uint8_t>& archive,
                 const std::u16string& directory = kUnpack) {
    bytes = archive;
    // A resource of no bytes still has an address.
    static const uint8_t nothing = 0;
    // An empty vector may give no data pointer, which would look like a missing resource instead
    // of a short one.
    AttachedArchive attached = {bytes.empty() ? &nothing : bytes.data(),
                                bytes.size(), 0};
    return run_void_to_end([&] {
      check_archive_header(&attached);
      make_unpack_directory(&attached, directory.c_str(), kHome.c_str());
      unpack_attached_archive(&attached, directory.c_str(), &stop);
    });
  }

  std::vector<uint8_t> bytes;
  std::atomic<bool> stop{false};
};

std::string pattern(size_t size) {
  std::string data(size, '\0');
  // Each byte depends on its position, so a chunk written at the wrong offset changes the content.
  for (size_t i = 0; i < size; i++) data[i] = (char)(i * 7 + i / 251);
  return data;
}

}  // namespace

TEST_F(UnpackTest, UnpacksEveryEntryByteForByteInChunksOf32768) {
  const std::vector<ArchiveEntry> entries = {
      {u"main.dll", "MZrun_code"},
      {u"empty.txt", ""},
      {u"data\\one_chunk.bin", pattern(32768)},
      {u"data\\two_chunks.bin", pattern(32769)},
      {u"data\\deep\\er\\large.bin", pattern(100000)},
  };
  ASSERT_EQ(returned(0), unpack(make_archive(entries)));
  for (const ArchiveEntry& entry : entries) {
    std::u16string path = kUnpack + u"\\" + entry.name;
    ASSERT_TRUE(fake_exists(path)) << utf8(path);
    EXPECT_EQ(entry.data, fake_file_content(path)) << utf8(path);
  }
  std::vector<uint64_t> chunks;
  for (const FakeCallRecord& write : fake_calls_of(FakeCall::write_file)) {
    chunks.push_back(write.number);
  }
  // MZrun_code is 10 bytes, and 32769 is one full chunk plus 1 byte. 100000 is three chunks of
  // 32768 plus 1696.
  const std::vector<uint64_t> expected = {10,    32768, 32768, 1,
                                          32768, 32768, 32768, 1696};
  EXPECT_EQ(expected, chunks) << "the empty file makes no write";
  // There is one close per created file, the empty one included.
  EXPECT_EQ(5, fake_count(FakeCall::close_handle));
}

TEST_F(UnpackTest, ReplacesAFileThatIsAlreadyThere) {
  // The file is opened with OS_CREATE_ALWAYS, so none of the longer old content remains.
  fake_add_file(kUnpack + u"\\main.dll", "a much longer old content");
  ASSERT_EQ(returned(0), unpack(make_archive({{u"main.dll", "new"}})));
  EXPECT_EQ("new", fake_file_content(kUnpack + u"\\main.dll"));
}

TEST_F(UnpackTest, MalformedArchivesEndInOrderBeforeWritingMore) {
  std::vector<uint8_t> good = make_archive({{u"m.dll", "abcd"}});
  // Each cut below falls inside one field: the header ends at byte 3, the name with its terminator
  // at 15, the size field at 23 and the data at 27.
  ASSERT_EQ(38u, good.size());
  auto cut = [&](size_t length) {
    return std::vector<uint8_t>(good.begin(), good.begin() + (ptrdiff_t)length);
  };
  std::vector<uint8_t> long_name = make_archive(
      {{u"m.dll", ""}, {std::u16string(ENTRY_NAME_CAPACITY, u'n'), "x"}});
  std::vector<uint8_t> longest_name = make_archive(
      {{u"m.dll", ""}, {std::u16string(ENTRY_NAME_CAPACITY - 1, u'n'), "x"}});
  std::vector<uint8_t> second_bad = make_archive_body({{u"m.dll", "abcd"}});
  // Appends a second entry named x: its terminator, a size of 9 and a single data byte.
  second_bad.insert(second_bad.end(),
                    {'x', 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 'y'});

  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
    std::string message;  // on standard output; empty: succeeds
    bool writes_first = false;
  };
  const Case cases[] = {
      {"no header bytes at all",
       {},
       "Error, couldn't find attached data header."},
      {"shorter than the header",
       {'Q', 'Z'},
       "Error, couldn't find attached data header."},
      {"third header byte differs",
       {'Q', 'Z', 'Y', 0, 0},
       "Error, couldn't find attached data header."},
      {"header bytes in another order",
       {'Z', 'Q', 'X', 0, 0},
       "Error, couldn't find attached data header."},
      {"first name is the end marker",
       {'Q', 'Z', 'X', 0, 0},
       "Error, attached data holds no files."},
      {"nothing after the header", cut(3),
       "Error, attached data is damaged: a file name is cut off."},
      {"name without its terminator", cut(13),
       "Error, attached data is damaged: a file name is cut off."},
      {"odd byte of a name", cut(14),
       "Error, attached data is damaged: a file name is cut off."},
      {"size field cut off", cut(22),
       "Error, attached data is damaged: a file size is cut off."},
      {"data run past the end", cut(26),
       "Error, attached data is damaged: a file's data run past its end."},
      {"end marker missing", cut(27),
       "Error, attached data is damaged: a file name is cut off.", true},
      {"name longer than the buffer", long_name,
       "Error, attached data is damaged: a file name is too long.", true},
      {"longest name that fits", longest_name, ""},
      {"second entry's data run past the end", second_bad,
       "Error, attached data is damaged: a file's data run past its end.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh machine, so counts and output do not carry over.
    reset_launcher_and_machine();
    SetUp();
    Outcome outcome = unpack(c.archive);
    if (c.message.empty()) {
      EXPECT_EQ(returned(0), outcome);
      continue;
    }
    EXPECT_EQ(exited(2), outcome);
    EXPECT_EQ(c.message + "\n", fake_stdout());
    // The writes_first cases pass make_unpack_directory, which reads only the first entry, and
    // fail later after one file is created.
    EXPECT_EQ(c.writes_first ? 1 : 0, fake_count(FakeCall::create_file))
        << "nothing is written after the fault is seen";
  }
}

TEST_F(UnpackTest, MissingResourceIsRefusedAtTheHeader) {
  Outcome outcome = run_void_to_end([] {
    AttachedArchive archive = locate_attached_archive();
    // The fake machine yields a null view here, so the header check gives its missing-data
    // message.
    check_archive_header(&archive);
  });
  EXPECT_EQ(exited(2), outcome);
  EXPECT_EQ("Error, couldn't find attached data.\n", fake_stdout());
}

TEST_F(UnpackTest, FailedCreateReportsThePathAndLeavesEarlierFiles) {
  // The second create fails, and the first file is left in place as written.
  fake_fail_call(FakeCall::create_file, 2, OS_ERROR_ACCESS_DENIED);
  Outcome outcome = unpack(make_archive({{u"a.dll", "a"}, {u"b.txt", "b"}}));
  EXPECT_EQ(exited(2), outcome);
  EXPECT_EQ(
      "Error, failed to open '" + utf8(kUnpack) + "\\b.txt' for writing.\n",
      fake_stderr());
  EXPECT_EQ("a", fake_file_content(kUnpack + u"\\a.dll"));
}

TEST_F(UnpackTest, FailedWriteReportsTheSystemError) {
  fake_fail_call(FakeCall::write_file, 2, OS_ERROR_DISK_FULL);
  // 40000 bytes take two writes; the second fails, so only the first 32768 bytes remain.
  Outcome outcome = unpack(make_archive({{u"a.dll", pattern(40000)}}));
  EXPECT_EQ(exited(2), outcome);
  EXPECT_EQ(
      "Error, couldn't unpack file to target path. ([Error 112] There is not "
      "enough space on the disk.\r\n)\n",
      fake_stderr());
  EXPECT_EQ(32768u, fake_file_content(kUnpack + u"\\a.dll").size());
}

TEST_F(UnpackTest, DirectoryPathTakenByAFileEndsAtTheFileBelowIt) {
  // ensure_directory takes the file at sub as an existing directory, so the failure shows at the
  // create of sub\b.txt.
  fake_add_file(kUnpack + u"\\sub", "I am a file");
  Outcome outcome =
      unpack(make_archive({{u"a.dll", "a"}, {u"sub\\b.txt", "b"}}));
  EXPECT_EQ(exited(2), outcome);
  EXPECT_EQ("Error, failed to open '" + utf8(kUnpack) +
                "\\sub\\b.txt' for writing.\n",
            fake_stderr());
}

TEST_F(UnpackTest, TargetPathThatDoesNotFitAborts) {
  // The directory has 4003 units, so even m.dll's path exceeds MAIN_MODULE_PATH_CAPACITY.
  // make_unpack_directory therefore aborts before any file is made.
  std::u16string long_directory = u"C:\\" + std::u16string(4000, u'd');
  std::u16string name(200, u'n');
  EXPECT_EQ(aborted(), unpack(make_archive({{u"m.dll", "MZ"}, {name, "x"}}),
                              long_directory));
  EXPECT_EQ(0, fake_count(FakeCall::create_file));
}

// The child reads the main module's path into a smaller buffer than the
// parent's: the parent refuses a first entry whose path would not fit there,
// before it writes anything, and lets later entries be as long as they fit.
TEST_F(UnpackTest, FirstEntryMustFitTheChildsMainModulePath) {
  // One unit goes to the backslash and one to the terminator, so the longest first path is 1023
  // units.
  const size_t longest = MAIN_MODULE_PATH_CAPACITY - kUnpack.size() - 2;
  struct Case {
    std::vector<ArchiveEntry> entries;
    bool aborts;
  };
  const Case cases[] = {
      {{{std::u16string(longest, u'n'), "x"}}, false},
      {{{std::u16string(longest + 1, u'n'), "x"}}, true},
      {{{u"m.dll", "MZ"}, {std::u16string(longest + 1, u'n'), "x"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries.size());
    reset_launcher_and_machine();
    SetUp();
    Outcome outcome = unpack(make_archive(c.entries));
    EXPECT_EQ(c.aborts ? aborted() : returned(0), outcome);
    // An aborting case creates no file, and every other case creates each of its entries.
    EXPECT_EQ(c.aborts ? 0 : (int)c.entries.size(),
              fake_count(FakeCall::create_file));
  }
}
