#include "folder_scan.h"

#include <gtest/gtest.h>

#include "test_support/temp_folder.h"
#include "utf.h"

namespace onefile {
namespace {

using test_support::TempFolder;

std::vector<std::string> names_of(const FolderScan& scan) {
  std::vector<std::string> names;
  for (const PackFile& file : scan.files) {
    names.push_back(display_utf16(file.name));
  }
  return names;
}

void write_tree(TempFolder& folder, const std::vector<std::string>& files) {
  for (const std::string& file : files)
    folder.write(file, "content of " + file);
}

TEST(ScanFolder, ListsFilesBeforeSubfoldersInOrdinalUtf16Order) {
  TempFolder folder;
  // Written in no particular order; ordinal order puts capitals first and
  // non-ASCII last, and a character outside the BMP (a surrogate pair) before
  // U+FFxx.
  write_tree(folder,
             {"sub/y", "b.txt", "\xEF\xBD\x81", "sub/deep/z", "A/k", "a.txt",
              "Z.txt", "\xF0\x9F\x98\x80", "_x", "\xC3\xA9.txt", "sub/x"});
  folder.make_folder("empty/nested");
  const FolderScan scan = scan_folder(folder.path());
  EXPECT_TRUE(scan.problems.empty());
  EXPECT_EQ(names_of(scan), (std::vector<std::string>{
                                "Z.txt", "_x", "a.txt", "b.txt", "\xC3\xA9.txt",
                                "\xF0\x9F\x98\x80", "\xEF\xBD\x81", "A\\k",
                                "sub\\x", "sub\\y", "sub\\deep\\z"}));
}

TEST(ScanFolder, GivesTheSameListWhateverTheCreationOrder) {
  const std::vector<std::string> files = {"b",   "a", "d/2",   "d/1",
                                          "c/x", "C", "d/e/f", "0"};
  TempFolder forward;
  write_tree(forward, files);
  TempFolder backward;
  write_tree(backward, std::vector<std::string>(files.rbegin(), files.rend()));
  EXPECT_EQ(names_of(scan_folder(forward.path())),
            names_of(scan_folder(backward.path())));
}

TEST(ScanFolder, RecordsSizesAndSources) {
  TempFolder folder;
  const fs::path empty = folder.write("empty.txt", "");
  const fs::path data = folder.write("d/data.bin", std::string(1000, 'x'));
  const FolderScan scan = scan_folder(folder.path());
  ASSERT_EQ(scan.files.size(), 2u);
  EXPECT_EQ(scan.files[0].size, 0u);
  EXPECT_EQ(scan.files[0].source, fs::canonical(empty));
  EXPECT_EQ(scan.files[1].size, 1000u);
  EXPECT_EQ(scan.files[1].source, fs::canonical(data));
  EXPECT_EQ(scan.canonical_root, fs::canonical(folder.path()));
}

TEST(ScanFolder, FollowsLinksThatStayInside) {
  TempFolder folder;
  folder.write("real/file.txt", "12345");
  fs::create_symlink("real/file.txt", folder.path() / "file-link");
  const FolderScan scan = scan_folder(folder.path());
  EXPECT_TRUE(scan.problems.empty());
  EXPECT_EQ(names_of(scan),
            (std::vector<std::string>{"file-link", "real\\file.txt"}));
  EXPECT_EQ(scan.files[0].size, 5u);
}

// Each real folder is packed once: a link to a folder that is packed anyway
// is a second path to it, refused with both paths named.
TEST(ScanFolder, RefusesASecondPathToAFolder) {
  TempFolder folder;
  folder.write("real/file.txt", "12345");
  fs::create_directory_symlink("real", folder.path() / "dir-link");
  const FolderScan scan = scan_folder(folder.path());
  EXPECT_EQ(scan.problems,
            std::vector<std::string>{
                "real: is a second path, through symbolic links, to the folder "
                "already packed as dir-link; each folder is packed once, by "
                "one path"});
}

// Each folder links twice to the next: without the rule the walk doubles
// at every level (2^24 copies of the last folder here).
TEST(ScanFolder, StopsLinksThatFanOut) {
  TempFolder folder;
  const int depth = 24;
  for (int i = 0; i < depth; i++) {
    const std::string level = "d" + std::to_string(i);
    folder.write(level + "/x.txt", "x");
    if (i + 1 < depth) {
      for (const char* link : {"a", "b"}) {
        fs::create_directory_symlink(
            folder.path() / ("d" + std::to_string(i + 1)),
            folder.path() / level / link);
      }
    }
  }
  const FolderScan scan = scan_folder(folder.path());
  // Every folder's file once, the folder d1 and below by the first path.
  EXPECT_EQ(scan.files.size(), static_cast<size_t>(depth));
  EXPECT_FALSE(scan.problems.empty());
  for (const std::string& problem : scan.problems) {
    EXPECT_NE(problem.find("is a second path"), std::string::npos) << problem;
  }
}

TEST(ScanFolder, PacksAFolderGivenThroughALink) {
  TempFolder folder;
  folder.write("app/m.dll", "MZ");
  fs::create_directory_symlink("app", folder.path() / "app-link");
  const FolderScan scan = scan_folder(folder.path() / "app-link");
  EXPECT_TRUE(scan.problems.empty());
  EXPECT_EQ(names_of(scan), std::vector<std::string>{"m.dll"});
}

}  // namespace
}  // namespace onefile
