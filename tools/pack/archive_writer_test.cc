/*
 * Tests the archive writer two ways. ArchiveWriter is checked byte by byte against archive_of.
 * write_archive_file is checked on disk: the file's contents, that a failed write leaves an
 * existing output untouched with a message naming the file, and that no temporary file stays
 * behind. The fixture keeps source files and the archive in separate temporary folders, so the
 * output folder can be listed in full.
 */
#include "archive_writer.h"
#include "output_file.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_support/archive_bytes.h"
#include "test_support/temp_folder.h"

namespace onefile {
namespace {

using test_support::archive_of;
using test_support::read_file;
using test_support::TempFolder;

TEST(ArchiveWriter, WritesEntriesThenEndMarkerAndTrailer) {
  std::ostringstream out;
  ArchiveWriter writer(out);
  writer.begin_entry(u"m.dll", 4);
  writer.write_data("DA", 2);
  writer.write_data("TA", 2);
  // Header 3 + name "m.dll" with terminator 12 + size 8 + data 4 = 27. finish then adds the end
  // marker and trailer, reaching 38.
  EXPECT_EQ(writer.offset(), 27u);
  writer.finish();
  EXPECT_EQ(out.str(), archive_of({{u"m.dll", "DATA"}}));
  EXPECT_EQ(writer.offset(), 38u);
}

class WriteArchiveFile : public ::testing::Test {
 protected:
  PackFile file(const std::string& relative, const std::u16string& name,
                const std::string& content) {
    // The size is taken from the content, so tests that want a mismatch overwrite it afterwards.
    return {name, source.write(relative, content), content.size()};
  }
  // Everything in the output folder: the output at most, never a partial.
  std::vector<std::string> output_folder_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(target.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempFolder source;
  TempFolder target;
  std::ostringstream ignored;
  Progress progress{ignored, false, "", 0, 0};
};

TEST_F(WriteArchiveFile, StreamsTheFilesInOrder) {
  // 3 MiB, three times the 1 MiB copy buffer, so the copy loop runs over several chunks.
  const std::string big(3 << 20, 'b');  // several buffers' worth
  const std::vector<PackFile> files = {file("m.dll", u"m.dll", "MZ"),
                                       file("z/empty", u"z\\empty", ""),
                                       file("a/big", u"a\\big", big)};
  const fs::path output = target.path() / "out.qzx";
  std::string error;
  ASSERT_TRUE(write_archive_file(files, output, progress, &error)) << error;
  EXPECT_EQ(
      read_file(output),
      archive_of({{u"m.dll", "MZ"}, {u"z\\empty", ""}, {u"a\\big", big}}));
  // Only the output remains, so no temporary file was left beside it.
  EXPECT_EQ(output_folder_names(), std::vector<std::string>{"out.qzx"});
}

TEST_F(WriteArchiveFile, LeavesTheOutputAsItWasOnFailure) {
  const fs::path output = target.path() / "out.qzx";
  PackFile shrunk = file("shrunk", u"shrunk", "12345");
  // Claims 9 bytes but holds 5, so the read runs out early.
  shrunk.size = 9;
  PackFile grown = file("grown", u"grown", "12345");
  // Claims 3 bytes but holds 5, so a byte is still available after copying.
  grown.size = 3;
  const PackFile missing = {u"missing", source.path() / "missing", 1};
  const struct {
    PackFile bad;
    const char* error;
  } cases[] = {
      {shrunk, "\"shrunk\" became shorter while it was being packed"},
      {grown, "\"grown\" grew while it was being packed"},
      {missing, "\"missing\" cannot be read: No such file or directory"},
  };
  for (const auto& test : cases) {
    // Rewritten for each case so that every case starts from the same previous output.
    target.write("out.qzx", "previous");
    std::string error;
    EXPECT_FALSE(write_archive_file({file("m.dll", u"m.dll", "MZ"), test.bad},
                                    output, progress, &error));
    EXPECT_EQ(error, test.error);
    EXPECT_EQ(read_file(output), "previous");
    EXPECT_EQ(output_folder_names(), std::vector<std::string>{"out.qzx"});
  }
}

TEST_F(WriteArchiveFile, SaysWhenTheOutputCannotBeCreated) {
  std::string error;
  // The parent folder "no" does not exist, so the output cannot be created.
  EXPECT_FALSE(write_archive_file({file("m.dll", u"m.dll", "MZ")},
                                  target.path() / "no" / "out.qzx", progress,
                                  &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  EXPECT_TRUE(output_folder_names().empty());
}

TEST(PartialOutputPath, SitsBesideTheOutput) {
  // The suffix follows ".partial-" on the full output name, in the output's own folder.
  EXPECT_EQ(partial_output_path("dir/app.qzx", "42"),
            fs::path("dir/app.qzx.partial-42"));
}

}  // namespace
}  // namespace onefile
