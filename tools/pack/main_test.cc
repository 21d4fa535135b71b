// Runs the built command as a user would: exit codes and which stream the
// text goes to. POSIX hosts only.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>

#include <cstdlib>

#include "test_support/temp_folder.h"

namespace onefile {
namespace {

using test_support::read_file;
using test_support::TempFolder;

struct ToolRun {
  int exit_code;
  std::string out;
  std::string err;
};

ToolRun run_tool(const std::string& arguments) {
  TempFolder streams;
  const fs::path out = streams.path() / "out";
  const fs::path err = streams.path() / "err";
  const std::string command = std::string("'") + ONEFILE_PACK_COMMAND + "' " +
                              arguments + " >'" + out.string() + "' 2>'" +
                              err.string() + "' </dev/null";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out),
          read_file(err)};
}

TEST(Main, ExitsZeroWithHelpOnStandardOutput) {
  const ToolRun run = run_tool("--help");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.rfind("Usage: onefile-pack", 0), 0u);
  EXPECT_EQ(run.err, "");
}

TEST(Main, ExitsTwoForAWrongCommandLine) {
  const ToolRun run = run_tool("frobnicate");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("unknown command 'frobnicate'"), std::string::npos);
}

TEST(Main, ExitsOneWithTheErrorOnStandardError) {
  TempFolder work;
  const fs::path file = work.write("cut.qzx", std::string("QZXm\0", 5));
  const ToolRun run = run_tool("verify '" + file.string() + "'");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("offset 3: name runs past the end"), std::string::npos)
      << run.err;
  // Standard error is a file here, so no progress display either.
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace onefile
#endif
