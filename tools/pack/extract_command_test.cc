/*
 * End-to-end tests of the extract command against archives built in memory or by run_pack in
 * temporary folders, with console output captured. They check that an extracted tree matches the
 * packed one byte for byte and that an archive inside an executable is found. They also check that
 * unsafe names, used destinations and damaged archives are refused and leave nothing behind.
 */
#include <gtest/gtest.h>

#include "commands.h"
#include "test_support/archive_bytes.h"
#include "test_support/pe_builder.h"
#include "test_support/temp_folder.h"

namespace onefile {
namespace {

using test_support::archive_of;
using test_support::CapturedConsole;
using test_support::snapshot;
using test_support::TempFolder;

// Covers an empty file, non-ASCII names, bytes including zero, names in both cases, and a 3 MiB
// file spanning several write chunks.
TEST(RoundTrip, PackListVerifyExtractGivesTheSameFiles) {
  TempFolder app;
  app.write("app.dll", test_support::valid_main_module());
  app.write("empty.txt", "");
  app.write(
      "\xC3\xBC"
      "ber/\xE6\x96\x87\xE4\xBB\xB6.txt",
      "unicode");
  app.write("\xF0\x9F\x98\x80.bin", std::string("\0\1\2\xFF", 4));
  app.write("lib/site/deep/er/module.pyd", std::string(3 << 20, 'x'));
  app.write("lib/A.txt", "capital");
  app.write("lib/b.txt", "small");
  TempFolder work;
  const fs::path archive = work.path() / "app.qzx";
  CapturedConsole pack;
  ASSERT_EQ(run_pack(app.path(), "app.dll", archive, pack.console),
            kExitSuccess)
      << pack.err.str();

  CapturedConsole list;
  ASSERT_EQ(run_list(archive, list.console), kExitSuccess) << list.err.str();
  const std::string listing = list.out.str();
  // The first listing line must end with the main module's name, app.dll, as passed to run_pack.
  const std::string first_line = listing.substr(0, listing.find('\n'));
  EXPECT_EQ(first_line.substr(first_line.size() - 9), "  app.dll")
      << "main module first:\n"
      << listing;
  // Sizes are right-aligned, so the empty file shows as padded 0, and the listing uses the
  // archive's backslash separators.
  EXPECT_NE(listing.find("           0  empty.txt\n"), std::string::npos);
  EXPECT_NE(listing.find("  \xC3\xBC"
                         "ber\\\xE6\x96\x87\xE4\xBB\xB6.txt\n"),
            std::string::npos);
  EXPECT_NE(listing.find("\n7 files, "), std::string::npos) << listing;

  CapturedConsole verify;
  ASSERT_EQ(run_verify(archive, verify.console), kExitSuccess)
      << verify.err.str();
  EXPECT_EQ(verify.out.str().rfind("OK: 7 files, ", 0), 0u);

  const fs::path extracted = work.path() / "extracted";
  CapturedConsole extract;
  ASSERT_EQ(run_extract(archive, extracted, extract.console), kExitSuccess)
      << extract.err.str();
  // snapshot maps relative paths to contents, so equal maps mean the same files with the same
  // bytes.
  EXPECT_EQ(snapshot(extracted), snapshot(app.path()));
}

TEST(Extract, ReadsTheArchiveInAnExecutable) {
  TempFolder work;
  const fs::path exe = work.write(
      "app.exe", test_support::executable_with_archive(archive_of(
                     {{u"app.dll", "MZ"}, {u"sub\\data.txt", "data"}})));
  CapturedConsole console;
  ASSERT_EQ(run_extract(exe, work.path() / "out", console.console),
            kExitSuccess)
      << console.err.str();
  // Folders appear as "sub/" with empty content; the 6 bytes reported are 2 for "MZ" plus 4 for
  // "data".
  EXPECT_EQ(snapshot(work.path() / "out"),
            (std::map<std::string, std::string>{
                {"app.dll", "MZ"}, {"sub/", ""}, {"sub/data.txt", "data"}}));
  EXPECT_EQ(console.out.str(), "extracted 2 files, 6 bytes into " +
                                   display_path(work.path() / "out") + "\n");
}

TEST(Extract, WritesNothingWhenAnyNameIsUnsafe) {
  // Each archive puts acceptable entries before the bad one, so passing needs every name checked
  // before writing: a parent escape, a drive path, a case-only clash and a reserved device name.
  const test_support::Entries unsafe[] = {
      {{u"app.dll", "MZ"}, {u"ok.txt", "1"}, {u"..\\escaped.txt", "2"}},
      {{u"app.dll", "MZ"}, {u"ok.txt", "1"}, {u"C:\\abs.txt", "2"}},
      {{u"app.dll", "MZ"}, {u"x.txt", "1"}, {u"X.TXT", "2"}},
      {{u"app.dll", "MZ"}, {u"sub\\nul", "1"}},
  };
  for (const test_support::Entries& entries : unsafe) {
    TempFolder work;
    const fs::path file = work.write("a.qzx", archive_of(entries));
    CapturedConsole console;
    EXPECT_EQ(run_extract(file, work.path() / "out", console.console),
              kExitFailure);
    EXPECT_NE(console.err.str().find("; nothing was extracted"),
              std::string::npos)
        << console.err.str();
    // Not even the destination may be created, and nothing may appear beside it through the
    // escaping name.
    EXPECT_FALSE(fs::exists(work.path() / "out"));
    EXPECT_FALSE(fs::exists(work.path() / "escaped.txt"));
  }
}

TEST(Extract, WritesOnlyIntoANewOrEmptyFolder) {
  TempFolder work;
  const fs::path file = work.write("a.qzx", archive_of({{u"app.dll", "MZ"}}));
  work.write("used/other", "keep");
  CapturedConsole used;
  EXPECT_EQ(run_extract(file, work.path() / "used", used.console),
            kExitFailure);
  EXPECT_NE(used.err.str().find("exists and is not an empty folder"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(work.path() / "used" / "app.dll"));

  CapturedConsole onto_file;
  // Using the archive file itself as destination fails, since it exists and is not a folder.
  EXPECT_EQ(run_extract(file, file, onto_file.console), kExitFailure);

  work.make_folder("empty");
  CapturedConsole empty;
  EXPECT_EQ(run_extract(file, work.path() / "empty", empty.console),
            kExitSuccess)
      << empty.err.str();
  EXPECT_EQ(test_support::read_file(work.path() / "empty" / "app.dll"), "MZ");
}

TEST(Extract, RefusesADamagedArchive) {
  TempFolder work;
  std::string archive = archive_of({{u"app.dll", "MZ"}, {u"b", "x"}});
  // Cutting the archive to 30 bytes damages it; the message must name an offset and no folder may
  // appear.
  const fs::path file = work.write("a.qzx", archive.substr(0, 30));
  CapturedConsole console;
  EXPECT_EQ(run_extract(file, work.path() / "out", console.console),
            kExitFailure);
  EXPECT_NE(console.err.str().find("offset "), std::string::npos);
  EXPECT_FALSE(fs::exists(work.path() / "out"));
}

}  // namespace
}  // namespace onefile
