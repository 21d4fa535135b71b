// A one-line progress display for long work: files and bytes done and the
// rate, redrawn in place at most ten times a second. It draws only when
// enabled, which the command enables when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace onefile {

bool standard_error_is_terminal();

class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  Progress(std::ostream& out, bool enabled, std::string verb,
           uint64_t total_files, uint64_t total_bytes,
           Clock clock = std::chrono::steady_clock::now);

  void add(uint64_t files, uint64_t bytes);
  // Clears the line, leaving the terminal as it was.
  void finish();

 private:
  void draw();

  std::ostream& out_;
  bool enabled_;
  std::string verb_;
  uint64_t total_files_;
  uint64_t total_bytes_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  bool drawn_ = false;
  size_t line_width_ = 0;
  uint64_t files_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace onefile
