/*
 * Tests the list and verify commands end to end: each test writes an archive, or an executable
 * carrying one, into a temporary folder, runs run_list or run_verify against a captured console,
 * and checks the exit code and the exact text on standard output and standard error. The fixture
 * builds one three-entry archive whose app.dll entry comes from valid_main_module, so the success
 * cases pass the main module check, and precomputes the totals line both commands print. Failure
 * tests check that errors name the fault and its offset, and what, if anything, still reached
 * standard output.
 */
#include "inspect_commands.h"

#include <gtest/gtest.h>

#include "archive_format.h"
#include "test_support/archive_bytes.h"
#include "test_support/pe_builder.h"
#include "test_support/temp_folder.h"

namespace onefile {
namespace {

using test_support::archive_of;
using test_support::CapturedConsole;
using test_support::TempFolder;

class InspectCommands : public ::testing::Test {
 protected:
  TempFolder folder;
  CapturedConsole captured;
  const std::vector<uint8_t> dll = test_support::valid_main_module();
  const std::string main_module{dll.begin(), dll.end()};
  // The three entries cover a real DLL, a zero-size entry and a name with a folder separator and a
  // non-ASCII letter, so listing exercises sizes of 0, folders and UTF-8 output.
  const std::string archive = archive_of(
      {{u"app.dll", main_module}, {u"empty", ""}, {u"d\\\u00FC.txt", "12345"}});
  // Only two entries have bytes, so the total is the main module's size plus 5 from "12345".
  const std::string totals =
      "3 files, " + std::to_string(main_module.size() + 5) + " bytes";
};

TEST_F(InspectCommands, ListPrintsEntriesThenTotals) {
  const fs::path file = folder.write("a.qzx", archive);
  EXPECT_EQ(run_list(file, captured.console), kExitSuccess);
  // The size column is right-aligned in 12 characters, so "%12zu" builds the first line's prefix;
  // the "5" entry below gets 11 spaces before it.
  char size[16];
  std::snprintf(size, sizeof size, "%12zu", main_module.size());
  // The name's U+00FC is printed as its UTF-8 bytes C3 BC, and the backslash stays as written.
  EXPECT_EQ(captured.out.str(), std::string(size) +
                                    "  app.dll\n"
                                    "           0  empty\n"
                                    "           5  d\\\xC3\xBC.txt\n" +
                                    totals + "\n");
  EXPECT_EQ(captured.err.str(), "");
}

// Only the tail of list's output is pinned, and verify's OK line must add where it found the
// archive inside the executable, with the archive's own size.
TEST_F(InspectCommands, ListAndVerifyReadTheArchiveInAnExecutable) {
  const fs::path exe =
      folder.write("app.exe", test_support::executable_with_archive(archive));
  EXPECT_EQ(run_list(exe, captured.console), kExitSuccess);
  EXPECT_NE(captured.out.str().find("5  d\\\xC3\xBC.txt\n" + totals + "\n"),
            std::string::npos)
      << captured.out.str();
  EXPECT_EQ(run_verify(exe, captured.console), kExitSuccess);
  EXPECT_NE(captured.out.str().find("OK: " + totals + " (archive of " +
                                    std::to_string(archive.size()) +
                                    " bytes in RT_RCDATA 27 at file offset "),
            std::string::npos)
      << captured.out.str();
}

TEST_F(InspectCommands, VerifyPrintsOkWithTotals) {
  const fs::path file = folder.write("a.qzx", archive);
  EXPECT_EQ(run_verify(file, captured.console), kExitSuccess);
  EXPECT_EQ(captured.out.str(), "OK: " + totals + "\n");
}

TEST_F(InspectCommands, VerifyNamesTheFaultAndItsOffset) {
  std::string damaged = archive_of({{u"m.dll", "DATA"}});
  damaged[15] = 16;  // the size field: one more than the bytes after it
  const fs::path file = folder.write("bad.qzx", damaged);
  EXPECT_EQ(run_verify(file, captured.console), kExitFailure);
  EXPECT_EQ(captured.out.str(), "");
  // The error goes to standard error only, prefixed by the tool name and the displayed path, and
  // its offset is the size field's own position in the archive.
  EXPECT_EQ(captured.err.str(),
            "onefile-pack: " + display_path(file) +
                ": offset 15: size runs past the end of the archive (size 16, "
                "15 bytes left)\n");
}

// Inside an executable the fault offset (28 here) counts from the archive's start, not the file's,
// so the message also says where the archive sits in the file.
TEST_F(InspectCommands, VerifyGivesArchiveOffsetsInsideAnExecutable) {
  const std::string unsafe = archive_of({{u"app.dll", "M"}, {u"..\\x", ""}});
  const fs::path exe =
      folder.write("app.exe", test_support::executable_with_archive(unsafe));
  EXPECT_EQ(run_verify(exe, captured.console), kExitFailure);
  EXPECT_NE(
      captured.err.str().find(": archive in RT_RCDATA 27 at file offset "),
      std::string::npos);
  EXPECT_NE(captured.err.str().find(": offset 28: name \"..\\x\" has a \"..\" "
                                    "component"),
            std::string::npos)
      << captured.err.str();
}

// Cutting the last byte still lets every entry be listed, but the totals line is never printed
// once the trailer fails.
TEST_F(InspectCommands, ListShowsWhatItReadBeforeAFault) {
  const fs::path file =
      folder.write("cut.qzx", archive.substr(0, archive.size() - 1));
  EXPECT_EQ(run_list(file, captured.console), kExitFailure);
  EXPECT_NE(captured.out.str().find("5  d\\"), std::string::npos);
  EXPECT_EQ(captured.out.str().find("files,"), std::string::npos);
  EXPECT_NE(captured.err.str().find("trailer cut short"), std::string::npos)
      << captured.err.str();
}

// Four inputs without an archive: a missing path, a folder, a resourceless executable and plain
// text, which fails at the header.
TEST_F(InspectCommands, RefuseFilesWithoutAnArchive) {
  test_support::PeOptions options;
  options.dll = false;
  const struct {
    fs::path file;
    const char* error;
  } cases[] = {
      {folder.path() / "missing", "cannot be opened"},
      {folder.path(), "is a folder"},
      {folder.write("plain.exe", test_support::build_pe(options).bytes),
       "is an executable that has no resources"},
      {folder.write("text", "hello"), "offset 0: bad header"},
  };
  // Verify and list share one console per case, so the find passes if either command names the
  // error, while standard output must stay empty for both.
  for (const auto& test : cases) {
    CapturedConsole console;
    EXPECT_EQ(run_verify(test.file, console.console), kExitFailure);
    EXPECT_EQ(run_list(test.file, console.console), kExitFailure);
    EXPECT_NE(console.err.str().find(test.error), std::string::npos)
        << console.err.str();
    EXPECT_EQ(console.out.str(), "");
  }
}

// Each case puts a bad DLL as the entry main.dll with one entry after it; only verify is run, and
// it must fail naming main.dll and main_module_fault's wording.
TEST_F(InspectCommands, VerifyChecksTheMainModule) {
  test_support::PeOptions x86;
  // run_code is exported here so only the machine check fails.
  x86.machine = 0x14C;
  x86.exports = {"run_code"};
  test_support::PeOptions forwarding;
  // run_code exists only as a forwarder, which the check refuses even though the name is exported.
  forwarding.forwarded_exports = {{"run_code", "other.run"}};
  const struct {
    const char* what;
    std::vector<uint8_t> main_module;
    const char* error;
  } cases[] = {
      {"not a program", {'M', 'Z'}, "is not a 64-bit Windows DLL"},
      {"32-bit", test_support::build_pe(x86).bytes, "machine 0x014C"},
      {"forwarding run_code", test_support::build_pe(forwarding).bytes,
       "exports run_code only as a forwarder (forwarded to other.run)"},
  };
  for (const auto& test : cases) {
    const fs::path file = folder.write(
        "m.qzx", archive_of({{u"main.dll", std::string(test.main_module.begin(),
                                                       test.main_module.end())},
                             {u"x", "1"}}));
    CapturedConsole console;
    EXPECT_EQ(run_verify(file, console.console), kExitFailure) << test.what;
    EXPECT_EQ(console.out.str(), "");
    EXPECT_NE(console.err.str().find(": offset 3: main module \"main.dll\" "),
              std::string::npos)
        << console.err.str();
    EXPECT_NE(console.err.str().find(test.error), std::string::npos)
        << console.err.str();
  }
}

// The launcher carries the archive as resource type 10 (RT_RCDATA) id 27, and verify's OK line
// must end by naming the mode from the launcher's marker.
TEST_F(InspectCommands, VerifySaysTheLaunchersMode) {
  for (const char* mode : {"per-run", "cached"}) {
    const std::vector<uint8_t> launcher =
        test_support::build_pe(
            test_support::launcher_options(mode, {{10, 27, archive}}))
            .bytes;
    const fs::path exe = folder.write("app.exe", launcher);
    CapturedConsole console;
    EXPECT_EQ(run_verify(exe, console.console), kExitSuccess);
    EXPECT_NE(
        console.out.str().find(std::string("; a ") + mode + " launcher)\n"),
        std::string::npos)
        << console.out.str();
  }
}

}  // namespace
}  // namespace onefile
