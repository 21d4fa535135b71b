/*
 * Writes an output file under a temporary name beside it. It renames the file into place only
 * after the writer, the close and the rename all succeed, and removes the temporary file on any
 * failure. While the file is written, RemoveOnInterrupt installs SIGINT and SIGTERM handlers that
 * unlink it and then raise the signal again. The path, its owned copy and the earlier handlers
 * live in file-scope globals, so only one guard may exist at a time.
 */
#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>

#include "file_io.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace onefile {
namespace {

// Turns the current high-resolution clock count into a decimal tag for the partial file's name.
std::string unique_tag() {
  const auto ticks =
      std::chrono::high_resolution_clock::now().time_since_epoch().count();
  return std::to_string(static_cast<unsigned long long>(ticks));
}

// The native path to remove, prepared before the handlers are installed:
// the handler only reads it and calls the system's unlink.
using NativeChar = fs::path::value_type;
// The handler swaps this to null, so a second signal finds nothing to unlink. The destructor
// clears it before freeing the buffer it points to.
std::atomic<const NativeChar*> interrupted_path{nullptr};
constexpr int kSignals[] = {SIGINT, SIGTERM};

// Runs as a C signal handler and removes the armed path at most once, even if both signals arrive.
extern "C" void remove_and_end(int signal_number) {
  const NativeChar* path = interrupted_path.exchange(nullptr);
  if (path != nullptr) {
#ifdef _WIN32
    _wunlink(path);
#else
    unlink(path);
#endif
  }
  // The default action, once this handler returns (POSIX: reset on entry,
  // the signal blocked until then) or at once (Windows).
#ifdef _WIN32
  std::signal(signal_number, SIG_DFL);
#endif
  // Raising the signal again ends the process as that signal would have, so the caller sees the
  // usual exit status.
  std::raise(signal_number);
}

#ifndef _WIN32
// There is one saved action per entry of kSignals. The constructor fills them and the destructor
// puts them back.
struct sigaction previous_actions[2];
#else
void (*previous_handlers[2])(int);
#endif

// Owns the null-terminated copy that interrupted_path points to, so the handler reads it without
// allocating.
std::unique_ptr<NativeChar[]> armed_copy;

}  // namespace

// The path is copied and published before any handler is installed, so a signal during
// installation already finds it.
RemoveOnInterrupt::RemoveOnInterrupt(const fs::path& path) {
  const auto& native = path.native();
  armed_copy.reset(new NativeChar[native.size() + 1]);
  std::copy(native.begin(), native.end(), armed_copy.get());
  armed_copy[native.size()] = 0;
  interrupted_path.store(armed_copy.get());
  for (size_t i = 0; i < 2; i++) {
#ifndef _WIN32
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_and_end;
    // SA_RESETHAND restores the default action on entry, so the handler's raise ends the process
    // instead of calling the handler again.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(kSignals[i], &action, &previous_actions[i]);
#else
    previous_handlers[i] = std::signal(kSignals[i], remove_and_end);
#endif
  }
}

// Handlers are restored first, then the pointer is cleared, then the buffer is freed. Freeing
// first could leave a running handler with a dangling path.
RemoveOnInterrupt::~RemoveOnInterrupt() {
  for (size_t i = 0; i < 2; i++) {
#ifndef _WIN32
    sigaction(kSignals[i], &previous_actions[i], nullptr);
#else
    std::signal(kSignals[i], previous_handlers[i]);
#endif
  }
  interrupted_path.store(nullptr);
  armed_copy.reset();
}

// For output "out.qzx" and tag "123", this gives "out.qzx.partial-123".
fs::path partial_output_path(const fs::path& output, std::string_view tag) {
  fs::path partial = output;
  partial += ".partial-";
  partial += std::string(tag);
  return partial;
}

bool write_output_file(const fs::path& output, const WriteFunction& write,
                       std::string* error) {
  const fs::path partial = partial_output_path(output, unique_tag());
  // Armed before the file exists and disarmed when the function returns, after the rename or the
  // removal.
  RemoveOnInterrupt guard(partial);
  bool written = false;
  {
    // errno is cleared before the open so that a value left by an earlier call is not taken for
    // this one's cause.
    errno = 0;
    // trunc empties any existing file under the partial name.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) {
      *error =
          "cannot create " + display_path(partial) + ": " + last_system_error();
      return false;
    }
    // On failure the write function fills `error` itself.
    written = write(out, error);
    if (written) {
      // Closing flushes buffered data, so some write errors, such as a full disk, may first show
      // here.
      out.close();
      if (!out) {
        *error = "cannot write " + display_path(partial) + ": " +
                 last_system_error();
        written = false;
      }
    }
  }
  std::error_code code;
  if (written) {
    fs::rename(partial, output, code);
    if (code) {
      *error = "cannot rename " + display_path(partial) + " to " +
               display_path(output) + ": " + code.message();
      written = false;
    }
  }
  // Removal errors are ignored, so the first error message is the one reported.
  if (!written) fs::remove(partial, code);
  return written;
}

}  // namespace onefile
