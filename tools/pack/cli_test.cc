/*
 * Tests run_command_line end to end through a captured console. Help texts print to out with
 * success. Wrong command lines print a message to err with kExitUsage and leave out empty. Each
 * accepted option form reaches the command, exe receives its options, and a failing command's own
 * exit code comes back. Real commands run on temporary folders holding a main module and a
 * launcher built by test_support.
 */
#include "cli.h"

#include <gtest/gtest.h>

#include "test_support/pe_builder.h"
#include "test_support/temp_folder.h"

namespace onefile {
namespace {

using test_support::CapturedConsole;
using test_support::TempFolder;

// Spares each test from naming the console member.
int run(const std::vector<std::string>& args, CapturedConsole& captured) {
  return run_command_line(args, captured.console);
}

TEST(CommandLine, PrintsHelpForTheToolAndEachCommand) {
  const struct {
    std::vector<std::string> args;
    const char* usage;
  } cases[] = {
      {{"--help"}, "Usage: onefile-pack <command> [<arguments>]"},
      {{"-h"}, "Usage: onefile-pack <command> [<arguments>]"},
      {{"pack", "--help"},
       "Usage: onefile-pack pack <folder> --main <name> -o <output>"},
      {{"pack", "dir", "-h"}, "Usage: onefile-pack pack"},
      {{"list", "--help"}, "Usage: onefile-pack list <file>"},
      {{"verify", "--help"}, "Usage: onefile-pack verify <file>"},
      {{"extract", "--help"}, "Usage: onefile-pack extract <file> <folder>"},
      {{"exe", "--help"},
       "Usage: onefile-pack exe <folder> --main <name> -o <output.exe>"},
  };
  // The "pack dir -h" case shows that help is honoured even after a positional argument.
  for (const auto& test : cases) {
    CapturedConsole captured;
    EXPECT_EQ(run(test.args, captured), kExitSuccess) << test.usage;
    // rfind from position 0 checks that the output starts with the usage line.
    EXPECT_EQ(captured.out.str().rfind(test.usage, 0), 0u)
        << captured.out.str();
    EXPECT_EQ(captured.err.str(), "");
  }
}

TEST(CommandLine, DocumentsTheEntryOrderInPackHelp) {
  CapturedConsole captured;
  run({"pack", "--help"}, captured);
  // These two phrases are the part of the entry-order paragraph that the test pins down.
  EXPECT_NE(captured.out.str().find("the main module first"),
            std::string::npos);
  EXPECT_NE(captured.out.str().find("ordinal comparison of their UTF-16"),
            std::string::npos);
}

TEST(CommandLine, RefusesWrongCommandLinesWithExitCode2) {
  // "--mains=a" checks that prefixes do not match. "list --output" checks that the inspection
  // commands take no options. "pack ... --replace" checks that exe's flags are not accepted by
  // pack.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{}, "Usage: onefile-pack"},
      {{"unpack"}, "onefile-pack: unknown command 'unpack'"},
      {{"pack", "dir", "--main", "a.dll"},
       "onefile-pack pack: -o <output> is required"},
      {{"pack", "dir", "-o", "out"},
       "onefile-pack pack: --main <name> is required"},
      {{"pack", "--main", "a.dll", "-o", "out"},
       "onefile-pack pack: expects one folder"},
      {{"pack", "a", "b", "--main", "a.dll", "-o", "out"},
       "onefile-pack pack: expects one folder"},
      {{"pack", "dir", "--main"}, "option '--main' needs a value"},
      {{"pack", "dir", "--main", "a", "--main=b", "-o", "x"},
       "option --main is given twice"},
      {{"pack", "dir", "--mains=a"}, "unknown option '--mains=a'"},
      {{"pack", "dir", "-x"}, "unknown option '-x'"},
      {{"list"}, "onefile-pack list: expects one file"},
      {{"verify", "a", "b"}, "onefile-pack verify: expects one file"},
      {{"extract", "a"}, "onefile-pack extract: expects a file and a folder"},
      {{"list", "--output", "x"}, "unknown option '--output'"},
      {{"exe", "dir", "--main", "a.dll"},
       "onefile-pack exe: -o <output.exe> is required"},
      {{"exe", "dir", "-o", "a.exe"},
       "onefile-pack exe: --main <name> is required"},
      {{"exe", "dir", "--main", "a", "-o", "x", "--version", "1.2.3"},
       "--version must be four numbers of at most 65535"},
      {{"exe", "dir", "--main", "a", "-o", "x", "--cached=yes"},
       "option --cached takes no value"},
      {{"exe", "dir", "--main", "a", "-o", "x", "--icon"},
       "option '--icon' needs a value"},
      {{"exe", "dir", "--main", "a", "-o", "x", "--company", "a", "--company",
        "b"},
       "option --company is given twice"},
      {{"pack", "dir", "--main", "a", "-o", "x", "--replace"},
       "unknown option '--replace'"},
  };
  // Each case must also leave console.out empty, so error output never mixes with help.
  for (const auto& test : cases) {
    CapturedConsole captured;
    EXPECT_EQ(run(test.args, captured), kExitUsage) << test.error;
    EXPECT_NE(captured.err.str().find(test.error), std::string::npos)
        << captured.err.str();
    EXPECT_EQ(captured.out.str(), "");
  }
}

TEST(CommandLine, AcceptsEveryFormOfTheOptions) {
  TempFolder app;
  app.write("app.dll", test_support::valid_main_module());
  TempFolder out;
  const std::string folder = app.path().string();
  // Four spellings: separate values, "--name=value", a short option with its value attached, and
  // "--" before the folder. Each form writes its own output, named by its 1-based index.
  const std::vector<std::vector<std::string>> forms = {
      {"pack", folder, "--main", "app.dll", "-o", (out.path() / "1").string()},
      {"pack", "--main=app.dll", "--output=" + (out.path() / "2").string(),
       folder},
      {"pack", "-o" + (out.path() / "3").string(), folder, "--main", "app.dll"},
      {"pack", "--main", "app.dll", "--output", (out.path() / "4").string(),
       "--", folder},
  };
  for (size_t i = 0; i < forms.size(); i++) {
    CapturedConsole captured;
    EXPECT_EQ(run(forms[i], captured), kExitSuccess) << captured.err.str();
    // i + 1 matches the output names "1" to "4" used in the forms.
    EXPECT_TRUE(fs::exists(out.path() / std::to_string(i + 1)));
  }
}

TEST(CommandLine, PassesExeItsOptions) {
  TempFolder app;
  app.write("app.dll", test_support::valid_main_module());
  TempFolder tools;
  const fs::path launcher =
      tools.write("cached.exe", test_support::ready_launcher("cached"));
  const fs::path output = tools.path() / "made.exe";
  CapturedConsole captured;
  // Uses every exe option except --icon and --replace, and gives --allow-missing-dll twice to fill
  // its list.
  EXPECT_EQ(run({"exe",
                 app.path().string(),
                 "--main",
                 "app.dll",
                 "-o",
                 output.string(),
                 "--launcher",
                 launcher.string(),
                 "--cached",
                 "--company",
                 "C",
                 "--product=P",
                 "--version",
                 "1.2.3.4",
                 "--original-filename",
                 "o.exe",
                 "--allow-missing-dll",
                 "a.dll",
                 "--allow-missing-dll",
                 "b.dll"},
                captured),
            kExitSuccess)
      << captured.err.str();
  // The printed result must mention a cached launcher, matching the launcher built with "cached"
  // and the --cached flag.
  EXPECT_NE(captured.out.str().find("a cached launcher"), std::string::npos);
  EXPECT_TRUE(fs::exists(output));
}

TEST(CommandLine, ReturnsTheCommandsExitCode) {
  TempFolder work;
  // These three bytes are not a valid header, so verify fails on them at offset 0.
  const fs::path file = work.write("bad.qzx", "QZY");
  CapturedConsole captured;
  // A refused archive is a failure of the command, kExitFailure, not a usage error.
  EXPECT_EQ(run({"verify", file.string()}, captured), kExitFailure);
  EXPECT_NE(captured.err.str().find("offset 0: bad header"), std::string::npos);
}

}  // namespace
}  // namespace onefile
