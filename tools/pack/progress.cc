/*
 * Draws a progress line on a stream and rewrites it in place with carriage returns. `add` adds to
 * the counts on every call. It draws only when enabled, and only on the first call or once at
 * least 100 ms have passed since the last draw. `draw` formats counts, sizes and rate using the
 * injected clock. `finish` blanks the line, but only if something was drawn.
 */
#include "progress.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace onefile {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string mebibytes(uint64_t bytes) {
  char text[32];
  // For example, 1572864 bytes gives "1.5".
  std::snprintf(text, sizeof text, "%.1f", bytes / (1024.0 * 1024.0));
  return text;
}

}  // namespace

bool standard_error_is_terminal() {
#ifdef _WIN32
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

Progress::Progress(std::ostream& out, bool enabled, std::string verb,
                   uint64_t total_files, uint64_t total_bytes, Clock clock)
    : out_(out),
      enabled_(enabled),
      verb_(std::move(verb)),
      total_files_(total_files),
      total_bytes_(total_bytes),
      clock_(std::move(clock)) {
  // The start time is only needed when enabled, because draw runs only then.
  if (enabled_) start_ = clock_();
}

void Progress::add(uint64_t files, uint64_t bytes) {
  files_ += files;
  bytes_ += bytes;
  if (!enabled_) return;
  const auto now = clock_();
  // The first add always draws; a skipped add still counts, so the next draw shows its files and
  // bytes.
  if (drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  draw();
}

void Progress::draw() {
  const double seconds =
      std::chrono::duration<double>(last_draw_ - start_).count();
  std::string line = verb_ + " " + std::to_string(files_) + "/" +
                     std::to_string(total_files_) + " files, " +
                     mebibytes(bytes_) + "/" + mebibytes(total_bytes_) + " MiB";
  // The rate is left out when no time has passed, as on the very first draw, which avoids dividing
  // by zero.
  if (seconds > 0) line += ", " + mebibytes(bytes_ / seconds) + " MiB/s";
  // Spaces cover what is left of a longer earlier line.
  const size_t width = line.size();
  if (line.size() < line_width_) line.append(line_width_ - line.size(), ' ');
  // The unpadded width is kept so that padding can shrink again on the following draws.
  line_width_ = width;
  out_ << '\r' << line << std::flush;
  drawn_ = true;
}

void Progress::finish() {
  if (!enabled_ || !drawn_) return;
  // Spaces blank the old line and the second carriage return puts the cursor back; clearing drawn_
  // makes a repeated finish write nothing.
  out_ << '\r' << std::string(line_width_, ' ') << '\r' << std::flush;
  drawn_ = false;
}

}  // namespace onefile
