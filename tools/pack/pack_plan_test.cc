#include "pack_plan.h"

#include <gtest/gtest.h>

#include "test_support/pe_builder.h"
#include "test_support/temp_folder.h"
#include "utf.h"

namespace onefile {
namespace {

using test_support::TempFolder;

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
  const PackPlan plan =
      plan_pack(folder.path(), "bin/main.dll", out.path() / "o.qzx");
  EXPECT_TRUE(plan.problems.empty()) << plan.problems[0];
  EXPECT_EQ(names_of(plan),
            (std::vector<std::string>{"bin\\main.dll", "a.txt", "bin\\x.txt",
                                      "bin\\y.txt"}));
  EXPECT_EQ(plan.total_bytes, 4 + test_support::valid_main_module().size());
}

TEST(PlanPack, FindsTheMainModuleAsWindowsWould) {
  TempFolder folder;
  TempFolder out;
  folder.write("App.dll", test_support::valid_main_module());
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

}  // namespace
}  // namespace onefile
