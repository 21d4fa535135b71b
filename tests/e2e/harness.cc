/*
 * Host-side helpers for the end-to-end tests, all of them running other programs through
 * `run_command`. `setup()` reads the settings once and exports the Wine variables into this
 * process, so children started afterwards inherit them. Archives are written in memory by the
 * packing tool's writer, or packed and attached by the host tool and scripts. `run_launcher`
 * starts the Windows-side runner under Wine; the runner writes a result file of key=value lines
 * that is parsed into a `RunResult`, together with the probe's optional report.
 */
#include "tests/e2e/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tools/pack/archive_writer.h"

#ifndef ONEFILE_E2E_WINE
// When the build gives no defaults, each setting must come from the environment, or `required`
// throws.
#define ONEFILE_E2E_WINE nullptr
#define ONEFILE_E2E_WIN_BUILD nullptr
#define ONEFILE_E2E_PACK nullptr
#define ONEFILE_E2E_WORK nullptr
#define ONEFILE_E2E_WINEPREFIX nullptr
#endif

namespace e2e {

// Each setting comes from the environment, or else from what the build
// configured.
static std::string required(const char* name, const char* built_in) {
  const char* value = getenv(name);
  // An empty variable counts as unset and falls back to the built-in value.
  if (value == nullptr || *value == 0) value = built_in;
  if (value == nullptr || *value == 0) {
    throw std::runtime_error(std::string("the end-to-end tests need ") + name +
                             " (run them through scripts/test.sh)");
  }
  return value;
}

const Setup& setup() {
  // A function-local static is initialized once, even with several threads calling at once. Later
  // calls return the same values without touching the environment again.
  static const Setup values = [] {
    Setup s;
    s.wine = required("ONEFILE_WINE", ONEFILE_E2E_WINE);
    s.win_build = required("ONEFILE_WIN_BUILD", ONEFILE_E2E_WIN_BUILD);
    s.pack_tool = required("ONEFILE_PACK", ONEFILE_E2E_PACK);
    s.work = required("ONEFILE_E2E_WORK", ONEFILE_E2E_WORK);
    setenv("WINEPREFIX", required("WINEPREFIX", ONEFILE_E2E_WINEPREFIX).c_str(),
           1);
    // WINEDEBUG=-all silences Wine's debug channels, and an empty override disables the mscoree
    // and mshtml DLLs.
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    return s;
  }();
  return values;
}

std::string windows_path(const std::string& unix_path) {
  // Relies on Wine's Z: drive mapping to the Unix root, so `unix_path` must be absolute.
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string short_windows_path(const std::string& unix_path) {
  std::string out, err;
  int status = run_command(
      {setup().wine, setup().win_build + "/tests/e2e/onefile-run.exe",
       "--short-path", windows_path(unix_path)},
      {}, &out, &err, 120);
  // Fails on a nonzero status or empty output. The output is returned exactly as printed.
  if (status != 0 || out.empty()) {
    throw std::runtime_error("no short form of " + unix_path + ": " + err);
  }
  return out;
}

static void make_parents(const std::string& path) {
  // The search starts at index 1, so a leading '/' never yields mkdir(""). For example,
  // "/w/a/b.txt" makes "/w" and "/w/a" but not the last part. Errors are ignored, so existing
  // folders are fine.
  for (size_t at = path.find('/', 1); at != std::string::npos;
       at = path.find('/', at + 1)) {
    mkdir(path.substr(0, at).c_str(), 0755);
  }
}

void write_file(const std::string& path, const std::string& bytes) {
  make_parents(path);
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), (std::streamsize)bytes.size());
  // The stream state after writing catches both a failed open and a failed write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string. `run_launcher` thus sees a missing
  // result file as no values.
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

static void walk(const std::string& root, const std::string& relative,
                 std::vector<std::string>* entries,
                 std::map<std::string, std::string>* files) {
  // Folders that cannot be opened are skipped silently. Since `lstat` is used, a symbolic link is
  // not descended into even if it points to a folder.
  DIR* directory = opendir((root + "/" + relative).c_str());
  if (directory == nullptr) return;
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = relative.empty() ? name : relative + "/" + name;
    struct stat info;
    // An entry that vanished between `readdir` and `lstat` is skipped.
    if (lstat((root + "/" + path).c_str(), &info) != 0) continue;
    if (entries) entries->push_back(path);
    if (S_ISDIR(info.st_mode)) {
      walk(root, path, entries, files);
    } else if (files) {
      (*files)[path] = read_file(root + "/" + path);
    }
  }
  closedir(directory);
}

std::map<std::string, std::string> read_tree(const std::string& root) {
  std::map<std::string, std::string> files;
  walk(root, "", nullptr, &files);
  return files;
}

std::vector<std::string> list_tree(const std::string& root) {
  std::vector<std::string> entries;
  walk(root, "", &entries, nullptr);
  // `readdir` order is arbitrary, so the list is sorted to make results comparable.
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::vector<std::string> list_tree_shallow(const std::string& folder) {
  std::vector<std::string> names;
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return names;
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

void make_parents_of(const std::string& path) { make_parents(path); }

std::string fresh_folder(const std::string& name) {
  std::string path = setup().work + "/" + name;
  run_command({"rm", "-rf", path}, {}, nullptr, nullptr, 60);
  // `make_parents` stops before the last component, so the extra "/x" makes it create `path`
  // itself.
  make_parents(path + "/x");
  return path;
}

std::string archive_bytes(const std::vector<Entry>& entries, bool complete) {
  std::ostringstream out;
  onefile::ArchiveWriter writer(out);
  for (const Entry& entry : entries) {
    writer.begin_entry(entry.name, entry.data.size());
    writer.write_data(entry.data.data(), entry.data.size());
  }
  // Without `finish`, the writer's output ends after the last entry's data.
  if (complete) writer.finish();
  return out.str();
}

static void check(int status, const std::string& what, const std::string& err) {
  if (status != 0) {
    throw std::runtime_error(what + " failed (" + std::to_string(status) +
                             "): " + err);
  }
}

void pack(const std::string& folder, const std::string& main_module,
          const std::string& archive) {
  std::string err;
  check(run_command({setup().pack_tool, "pack", folder, "--main", main_module,
                     "-o", archive},
                    {}, nullptr, &err, 600),
        "packing " + folder, err);
}

void attach(const std::string& archive, const std::string& exe, bool hooks) {
  std::string err;
  // "-" is passed through to the script unchanged.
  std::vector<std::string> argv = {
      "sh",
      setup().win_build +
          (hooks ? "/attach-archive-with-test-hooks.sh" : "/attach-archive.sh"),
      archive, exe};
  check(run_command(argv, {}, nullptr, &err, 600), "attaching " + archive, err);
}

static std::map<std::string, std::string> parse_lines(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the first '=', so values may contain '='. Lines without '=' are ignored, and a
    // repeated key keeps its last value.
    size_t equals = line.find('=');
    if (equals != std::string::npos)
      values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

RunResult run_launcher(const Launch& launch) {
  // One of its own for each run: starts of one executable at once.
  static std::atomic<int> runs{0};
  // The atomic counter gives each call its own result file, even when threads start the same
  // executable at once.
  std::string result = launch.exe + ".result" + std::to_string(++runs);
  // Removes leftovers, so a result or report from an earlier run is never read as this one's.
  unlink(result.c_str());
  if (!launch.report.empty()) unlink(launch.report.c_str());
  std::vector<std::string> argv = {
      setup().wine, setup().win_build + "/tests/e2e/onefile-run.exe",
      windows_path(result), windows_path(launch.temp),
      windows_path(launch.exe)};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  std::vector<std::pair<std::string, std::string>> env = launch.env;
  if (!launch.report.empty()) {
    env.push_back({"ONEFILE_PROBE_REPORT", windows_path(launch.report)});
  }
  RunResult outcome;
  // The runner's own status says nothing more than its result file.
  run_command(argv, env, &outcome.out, &outcome.err, launch.timeout_seconds,
              launch.cwd);
  std::map<std::string, std::string> values = parse_lines(read_file(result));
  // "unreadable" from the runner, like a missing key, leaves `finished` false. The exit code is
  // parsed as unsigned, so values up to 4294967295 fit.
  if (values.count("exit_code") && values["exit_code"] != "unreadable") {
    outcome.finished = true;
    outcome.exit_code = (uint32_t)std::stoul(values["exit_code"]);
    outcome.process_id = (uint32_t)std::stoul(values["pid"]);
  }
  if (!launch.report.empty()) outcome.report = read_report(launch.report);
  return outcome;
}

std::map<std::string, std::string> read_report(const std::string& path) {
  return parse_lines(read_file(path));
}

Launch launch_of_archive(const std::string& name, const std::string& archive) {
  std::string root = fresh_folder(name);
  std::string attached = "-";
  if (archive != "-") {
    attached = root + "/app.archive";
    write_file(attached, archive);
  }
  Launch launch;
  launch.exe = root + "/app.exe";
  attach(attached, launch.exe);
  launch.temp = fresh_folder(name + "/temp");
  return launch;
}

int run_command(const std::vector<std::string>& argv,
                const std::vector<std::pair<std::string, std::string>>& env,
                std::string* out, std::string* err, int timeout_seconds,
                const std::string& cwd) {
  // Output goes to temporary files rather than pipes, so a talkative child cannot block on a full
  // pipe while the parent only polls.
  char out_template[] = "/tmp/onefile-e2e-out-XXXXXX";
  char err_template[] = "/tmp/onefile-e2e-err-XXXXXX";
  int out_file = mkstemp(out_template);
  int err_file = mkstemp(err_template);
  pid_t child = fork();
  if (child == 0) {
    dup2(out_file, 1);
    dup2(err_file, 2);
    int null_input = open("/dev/null", O_RDONLY);
    dup2(null_input, 0);
    // The child leads its own process group, so the kill on timeout also reaches the processes it
    // started.
    setpgid(0, 0);
    // Uses 126 for a failed chdir and 127 for a failed exec, as shells do.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env)
      setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
      arguments.push_back((char*)argument.c_str());
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    _exit(127);
  }
  int status = 0;
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  // Polls every 10 ms until the child ends or the deadline passes.
  for (;;) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-child, SIGKILL);
      waitpid(child, &status, 0);
      // A timeout returns -1, which no normal exit status can be.
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(out_file);
  close(err_file);
  if (out) *out = read_file(out_template);
  if (err) *err = read_file(err_template);
  unlink(out_template);
  unlink(err_template);
  if (status == -1) return -1;
  // A child ended by a signal gives 128 plus its number, for example SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace e2e
