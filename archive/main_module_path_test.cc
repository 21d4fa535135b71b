/*
 * Checks that the child turns the first entry's name into a path below the unpack directory. It
 * must ignore whatever follows, write nothing, and respect MAIN_MODULE_PATH_CAPACITY.
 */
#include "archive/main_module_path.h"

#include <string>
#include <vector>

#include "tests/unit/launcher_fixture.h"

namespace {

const std::u16string kUnpack = u"C:\\Temp\\onefile_4242_1";

class MainModulePathTest : public LauncherTest {
 protected:
  // The child's main module path of `archive`, or how the child ended.
  Outcome path_of(const std::vector<uint8_t>& archive, std::u16string* path) {
    bytes = archive;
    AttachedArchive attached = {bytes.data(), bytes.size(), 0};
    char16_t out[MAIN_MODULE_PATH_CAPACITY + 1];
    // A sentinel one unit past the capacity shows any write beyond the buffer.
    out[MAIN_MODULE_PATH_CAPACITY] = u'#';
    Outcome outcome = run_void_to_end([&] {
      check_archive_header(&attached);
      main_module_path_of(&attached, kUnpack.c_str(), out);
    });
    EXPECT_EQ(u'#', out[MAIN_MODULE_PATH_CAPACITY]) << "wrote past the buffer";
    if (outcome == returned(0)) *path = out;
    return outcome;
  }

  std::vector<uint8_t> bytes;
};

}  // namespace

// Only the first name is read: what follows it, even damaged, is the
// parent's business, and nothing is written or created.
TEST_F(MainModulePathTest, ChildNamesTheFirstEntryBelowTheUnpackDirectory) {
  std::vector<uint8_t> damaged_after_the_name =
      make_archive_body({{u"bin\\main.dll", "MZ"}});
  // This keeps three header bytes and thirteen units, bin\main.dll plus its terminator, so the
  // name is whole and nothing follows it.
  damaged_after_the_name.resize(3 + 2 * 13);
  for (const std::vector<uint8_t>& archive :
       {make_archive({{u"bin\\main.dll", "MZ"}, {u"b.txt", "b"}}),
        damaged_after_the_name}) {
    std::u16string path;
    EXPECT_EQ(returned(0), path_of(archive, &path));
    EXPECT_EQ(kUnpack + u"\\bin\\main.dll", path);
  }
  EXPECT_EQ(0, fake_count(FakeCall::create_file));
  EXPECT_EQ(0, fake_count(FakeCall::create_directory));
}

TEST_F(MainModulePathTest, ArchiveWithoutEntriesEndsTheChild) {
  std::u16string path;
  EXPECT_EQ(exited(2), path_of(make_archive({}), &path));
  EXPECT_EQ("Error, attached data holds no files.\n", fake_stdout());
}

TEST_F(MainModulePathTest, PathOfCapacityMinusOneFitsAndOneMoreAborts) {
  // One unit goes to the backslash and one to the terminator, so the path has 1023 units and fills
  // the buffer exactly. One more name unit aborts.
  const size_t longest = MAIN_MODULE_PATH_CAPACITY - kUnpack.size() - 2;
  std::u16string path;
  EXPECT_EQ(
      returned(0),
      path_of(make_archive({{std::u16string(longest, u'n'), "x"}}), &path));
  EXPECT_EQ((size_t)MAIN_MODULE_PATH_CAPACITY - 1, path.size());
  EXPECT_EQ(
      aborted(),
      path_of(make_archive({{std::u16string(longest + 1, u'n'), "x"}}), &path));
}
