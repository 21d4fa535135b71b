// Runs the built command as a user would: exit codes and which stream the
// text goes to. POSIX hosts only.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_support/pe_builder.h"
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

// The partial file of an interrupted pack goes with it; the tool then ends
// as the signal's default action ends it.
TEST(Main, RemovesThePartialFileWhenInterrupted) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    TempFolder app;
    TempFolder out;
    app.write("app.dll", test_support::valid_main_module());
    // Large enough to take seconds; sparse, so it costs no disk to make.
    fs::resize_file(app.write("big.bin", ""), uint64_t{3} << 30);
    const std::string output = (out.path() / "app.qzx").string();
    const pid_t child = fork();
    if (child == 0) {
      freopen("/dev/null", "w", stderr);
      execl(ONEFILE_PACK_COMMAND, ONEFILE_PACK_COMMAND, "pack",
            app.path().c_str(), "--main", "app.dll", "-o", output.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait for the partial file to appear, then interrupt.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      for (const auto& entry : fs::directory_iterator(out.path())) {
        seen |= entry.path().filename().string().find(".partial-") !=
                std::string::npos;
      }
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(seen) << "no partial file";
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << signal_number;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal_number);
    }
    EXPECT_TRUE(fs::is_empty(out.path())) << "partial file left behind";
  }
}

}  // namespace
}  // namespace onefile
#endif
