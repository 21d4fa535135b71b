// The host side of the end-to-end tests: builds archives, attaches them to
// the real launcher, runs it under the compatibility layer through the
// Windows-side runner, and reads back what happened.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "onefile_format.h"

namespace e2e {

// The folders and programs the tests use; from the environment the test
// command sets (a missing one fails the test, it is never skipped).
struct Setup {
  std::string wine;       // ONEFILE_WINE
  std::string win_build;  // ONEFILE_WIN_BUILD: the Windows build folder
  std::string pack_tool;  // ONEFILE_PACK: the packing tool (host)
  std::string work;       // ONEFILE_E2E_WORK: scratch space
};
const Setup& setup();

// "/tmp/x" as the Windows side sees it: "Z:\tmp\x".
std::string windows_path(const std::string& unix_path);
// The short (8.3) form the system gives the existing `unix_path`, as the
// Windows side sees it.
std::string short_windows_path(const std::string& unix_path);

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
// Every file below `root`, by relative path, with its content.
std::map<std::string, std::string> read_tree(const std::string& root);
// Relative paths of every file and directory below `root`.
std::vector<std::string> list_tree(const std::string& root);

// The names in one folder, not below it.
std::vector<std::string> list_tree_shallow(const std::string& folder);
// Makes every missing folder above `path`.
void make_parents_of(const std::string& path);

// A fresh folder for one test below the scratch space.
std::string fresh_folder(const std::string& name);

struct Entry {
  std::u16string name;
  std::string data;
};
// An archive of `entries`, written by the packing tool's own writer; without
// end marker and trailer unless `complete`. The tests cut and change it to
// make damaged ones.
std::string archive_bytes(const std::vector<Entry>& entries,
                          bool complete = true);

// Packs `folder` with the packing tool, main module first.
void pack(const std::string& folder, const std::string& main_module,
          const std::string& archive);
// Links a launcher with `archive` attached ("-" for none).
void attach(const std::string& archive, const std::string& exe,
            bool hooks = false);

struct RunResult {
  bool finished = false;    // the runner reported an exit code
  uint32_t exit_code = 0;   // all 32 bits
  uint32_t process_id = 0;  // of the launcher
  std::string out, err;     // the launcher's standard output and error
  std::map<std::string, std::string> report;  // what the probe wrote
};

struct Launch {
  std::string exe;                // Unix path of the launcher
  std::vector<std::string> args;  // after the program name (UTF-8)
  std::string temp;               // Unix path given as TEMP
  std::vector<std::pair<std::string, std::string>> env;  // more variables
  std::string report;  // Unix path for the probe's report
  std::string cwd;     // Unix path of the working folder; "" keeps the test's
  int timeout_seconds = 120;
};
RunResult run_launcher(const Launch& launch);

// The "key=value" lines the probe writes, by key.
std::map<std::string, std::string> read_report(const std::string& path);

// A launcher with `archive`'s bytes attached ("-" for no archive), in a fresh
// folder `name`, with an empty temporary folder of its own.
Launch launch_of_archive(const std::string& name, const std::string& archive);

// A Unix command; its exit status, output and error.
int run_command(const std::vector<std::string>& argv,
                const std::vector<std::pair<std::string, std::string>>& env,
                std::string* out, std::string* err, int timeout_seconds,
                const std::string& cwd = "");

}  // namespace e2e
