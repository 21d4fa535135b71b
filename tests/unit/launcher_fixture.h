// Shared set-up of the host unit tests: a fresh fake machine and fresh
// launcher state for every test, archives built from lists of entries, and
// runs that end the way the launcher ends (exit or abort).
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "onefile_format.h"
#include "platform/fake_machine.h"

// Puts the fake machine and the launcher's shared state back to the state of
// a process that has just started.
void reset_launcher_and_machine();

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_launcher_and_machine(); }
  void TearDown() override { reset_launcher_and_machine(); }
};

struct ArchiveEntry {
  std::u16string name;
  std::string data;
};

// Header, entries, end marker and trailer, written by the packing tool's own
// writer.
std::vector<uint8_t> make_archive(const std::vector<ArchiveEntry>& entries);
// The same without end marker and trailer, for damaged archives.
std::vector<uint8_t> make_archive_body(
    const std::vector<ArchiveEntry>& entries);

// How a piece of launcher code ended: returned, exited or aborted.
struct Outcome {
  enum Kind { returned, exited, aborted } kind;
  uint32_t code;  // the exit code, or what was returned
};

template <typename Action>
Outcome run_to_end(Action action) {
  try {
    return Outcome{Outcome::returned, (uint32_t)action()};
  } catch (const FakeProcessEnd& end) {
    return Outcome{end.aborted ? Outcome::aborted : Outcome::exited, end.code};
  }
}

template <typename Action>
Outcome run_void_to_end(Action action) {
  return run_to_end([&] {
    action();
    return 0;
  });
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome);
bool operator==(const Outcome& left, const Outcome& right);

inline Outcome returned(uint32_t code) { return {Outcome::returned, code}; }
inline Outcome exited(uint32_t code) { return {Outcome::exited, code}; }
inline Outcome aborted() { return {Outcome::aborted, 3}; }

// A run_code for fake main modules: records what it was given.
struct RunCodeRecord {
  int calls = 0;
  std::vector<std::u16string> argv;
  int32_t result = 0;
};
RunCodeRecord& run_code_record();
int32_t recording_run_code(int32_t argc, char16_t** argv);

std::string utf8(const std::u16string& text);

// Every platform call that `run` makes, made to fail in turn: the machine is
// reset and set up by `prepare` before the run that records the calls and
// before each failing one; `check` then looks at what that run left, knowing
// which kind of call failed.
void each_call_failing(const std::function<void()>& prepare,
                       const std::function<void()>& run,
                       const std::function<void(FakeCall failed)>& check);
