/*
 * Tests locate_archive on a bare archive, on an executable from test_support's PE builder that
 * carries the archive as a resource, and on executables lacking it. It checks both the results and
 * the wording of error.
 */
#include "archive_source.h"

#include <gtest/gtest.h>

#include "test_support/archive_bytes.h"
#include "test_support/pe_builder.h"

namespace onefile {
namespace {

using test_support::archive_of;
using test_support::view_of;

TEST(LocateArchive, TakesAnArchiveFileWhole) {
  const std::string archive = archive_of({{u"m.dll", "DATA"}});
  std::string error;
  const std::optional<ArchiveSource> source =
      locate_archive(view_of(archive), &error);
  ASSERT_TRUE(source) << error;
  EXPECT_FALSE(source->in_executable);
  // Same data pointer: the whole file is handed back as the archive, not a copy.
  EXPECT_EQ(source->archive.data(), view_of(archive).data());
  EXPECT_EQ(source->archive.size(), archive.size());
}

TEST(LocateArchive, FindsTheArchiveInAnExecutable) {
  const std::string archive = archive_of({{u"m.dll", "DATA"}});
  const std::vector<uint8_t> exe =
      test_support::executable_with_archive(archive);
  std::string error;
  const std::optional<ArchiveSource> source =
      locate_archive(ByteView(exe.data(), exe.size()), &error);
  ASSERT_TRUE(source) << error;
  EXPECT_TRUE(source->in_executable);
  // The bytes at file_offset in the executable must be the archive itself, byte for byte.
  EXPECT_EQ(std::string(exe.begin() + source->file_offset,
                        exe.begin() + source->file_offset + archive.size()),
            archive);
  EXPECT_EQ(source->archive.size(), archive.size());
}

TEST(LocateArchive, ExplainsAnExecutableWithoutTheArchive) {
  test_support::PeOptions options;
  options.dll = false;
  // A resource of type 10 with id 26, so the lookup for id 27 finds nothing.
  options.resources = {{10, 26, "not it"}};
  const std::vector<uint8_t> exe = test_support::build_pe(options).bytes;
  std::string error;
  EXPECT_FALSE(locate_archive(ByteView(exe.data(), exe.size()), &error));
  EXPECT_NE(error.find("has no resource type 10 id 27"), std::string::npos)
      << error;

  // Starts with MZ, so it is parsed as an executable and fails there instead of being taken whole.
  const std::string fake = "MZ but nothing else";
  EXPECT_FALSE(locate_archive(view_of(fake), &error));
  EXPECT_NE(error.find("not a PE32+ image"), std::string::npos) << error;
}

}  // namespace
}  // namespace onefile
