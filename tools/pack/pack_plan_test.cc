/*
 * Tests plan_pack and main_module_archive_name against real folders made by TempFolder, with main
 * modules from the PE test builder. The plans are checked for file order, archive names, byte
 * totals and the size limit. One test also runs run_pack and compares the planned size with the
 * written file.
 */
#include "pack_plan.h"

#include <gtest/gtest.h>

#include "commands.h"
#include "test_support/pe_builder.h"
#include "test_support/temp_folder.h"
#include "utf.h"

namespace onefile {
namespace {

using test_support::TempFolder;

// Turns each planned file's UTF-16 archive name into text, keeping the plan's order, so a whole
// plan can be compared with one vector.
std::vector<std::string> names_of(const PackPlan& plan) {
  std::vector<std::string> names;
  for (const PackFile& file : plan.files) {
    names.push_back(display_utf16(file.name));
  }
  return names;
}

TEST(PlanPack, PutsTheMainModuleFirstAndKeepsTheRestInOrder) {
  TempFolder folder;
  TempFolder out;
  folder.write("a.txt", "a");
  folder.write("bin/x.txt", "xx");
  folder.write("bin/main.dll", test_support::valid_main_module());
  folder.write("bin/y.txt", "y");
  // The output goes to a second folder because an output inside the packed folder is refused.
  const PackPlan plan =
      plan_pack(folder.path(), "bin/main.dll", out.path() / "o.qzx");
  // gtest streams the message only when the expectation fails, so problems[0] exists whenever it
  // is read.
  EXPECT_TRUE(plan.problems.empty()) << plan.problems[0];
  // Archive names use backslashes whatever the host; after the main module the remaining files
  // keep the order plan_pack gives them.
  EXPECT_EQ(names_of(plan),
            (std::vector<std::string>{"bin\\main.dll", "a.txt", "bin\\x.txt",
                                      "bin\\y.txt"}));
  // total_bytes counts file data only: 1 + 2 + 1 bytes for the three text files, plus the module.
  EXPECT_EQ(plan.total_bytes, 4 + test_support::valid_main_module().size());
}

TEST(PlanPack, FindsTheMainModuleAsWindowsWould) {
  TempFolder folder;
  TempFolder out;
  folder.write("App.dll", test_support::valid_main_module());
  // "./APP.DLL" matches "App.dll" without regard to case, and the planned name keeps the spelling
  // found on disk.
  const PackPlan plan = plan_pack(folder.path(), "./APP.DLL", out.path() / "o");
  EXPECT_TRUE(plan.problems.empty()) << plan.problems[0];
  EXPECT_EQ(names_of(plan), std::vector<std::string>{"App.dll"});
}

TEST(MainModuleArchiveName, JoinsComponentsWithBackslashes) {
  const struct {
    const char* argument;
    std::optional<std::u16string> name;
  } cases[] = {
      {"app.dll", u"app.dll"},
      {"./bin//app.dll", u"bin\\app.dll"},
      {"bin\\app.dll", u"bin\\app.dll"},
      {"bin/./app.dll/", u"bin\\app.dll"},
      {".", u""},
      {"/abs/app.dll", std::nullopt},
      {"\\abs", std::nullopt},
      {"../app.dll", std::nullopt},
      {"bin/../app.dll", std::nullopt},
      {"bad\xFF", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(main_module_archive_name(test.argument), test.name)
        << test.argument;
  }
}

// The archive's size is known before a byte is written: headers, names,
// sizes and data. Sparse files give the sizes without the bytes.
TEST(PlanPack, RefusesAnArchiveLargerThanAResourceCanHold) {
  TempFolder folder;
  TempFolder out;
  folder.write("app.dll", test_support::valid_main_module());
  const fs::path big = folder.write("big.bin", "");
  // The fixed bytes around big.bin's data are summed here so that resizing it to kLargestArchive -
  // overhead makes archive_bytes exactly kLargestArchive, as the check on archive_bytes below
  // confirms.
  const uint64_t overhead = 3 + 2 * (7 + 1) + 8 +
                            test_support::valid_main_module().size() +
                            2 * (7 + 1) + 8 + 2 + 9;
  for (const uint64_t extra : {uint64_t{0}, uint64_t{1}}) {
    // resize_file sets the size without writing the bytes, so a file of about 4 GiB costs little
    // disk.
    fs::resize_file(big, kLargestArchive - overhead + extra);
    const PackPlan plan =
        plan_pack(folder.path(), "app.dll", out.path() / "o.qzx");
    EXPECT_EQ(plan.archive_bytes, kLargestArchive + extra);
    if (extra == 0) {
      EXPECT_TRUE(plan.problems.empty()) << plan.problems[0];
    } else {
      ASSERT_EQ(plan.problems.size(), 1u);
      EXPECT_EQ(plan.problems[0],
                "the archive would take 4294967296 bytes, more than the "
                "4294967295 that a launcher can carry (its resource's size "
                "is a 32-bit number)");
    }
  }
}

TEST(PlanPack, KnowsTheSizeOfTheArchiveItWillWrite) {
  TempFolder folder;
  TempFolder out;
  folder.write("app.dll", test_support::valid_main_module());
  // A file in a subfolder with a non-ASCII name and an empty file, both of which the size estimate
  // must count correctly.
  folder.write("d/\xC3\xA9t\xC3\xA9.txt", "summer");
  folder.write("empty", "");
  const PackPlan plan = plan_pack(folder.path(), "app.dll", out.path() / "o");
  ASSERT_TRUE(plan.problems.empty());
  test_support::CapturedConsole console;
  ASSERT_EQ(
      run_pack(folder.path(), "app.dll", out.path() / "o", console.console),
      kExitSuccess);
  // The planned size must match the bytes run_pack actually wrote.
  EXPECT_EQ(plan.archive_bytes, fs::file_size(out.path() / "o"));
}

}  // namespace
}  // namespace onefile
