/*
 * Backs the unit-test fixture: resetting the fake machine, the shared state and the run_code
 * record; in-memory archives from the packing tool's ArchiveWriter; gtest printing of Outcome; and
 * a driver that reruns a scenario once per recorded platform call, with that call made to fail.
 */
#include "tests/unit/launcher_fixture.h"

#include <map>
#include <ostream>
#include <sstream>

#include "common/utf8.h"
#include "supervision/shared_state.h"
#include "tools/pack/archive_writer.h"

void reset_launcher_and_machine() {
  fake_reset();
  reset_shared_state();
  run_code_record() = RunCodeRecord();
}

// The packing tool's own writer, over a string.
static std::vector<uint8_t> archive_of(const std::vector<ArchiveEntry>& entries,
                                       bool complete) {
  std::ostringstream out;
  onefile::ArchiveWriter writer(out);
  for (const ArchiveEntry& entry : entries) {
    writer.begin_entry(entry.name, entry.data.size());
    writer.write_data(entry.data.data(), entry.data.size());
  }
  // Without finish the bytes stop right after the last entry's data.
  if (complete) writer.finish();
  const std::string bytes = out.str();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> make_archive(const std::vector<ArchiveEntry>& entries) {
  return archive_of(entries, true);
}

std::vector<uint8_t> make_archive_body(
    const std::vector<ArchiveEntry>& entries) {
  return archive_of(entries, false);
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  static const char* const kinds[] = {"returned", "exited", "aborted"};
  return out << kinds[outcome.kind] << " " << outcome.code;
}

bool operator==(const Outcome& left, const Outcome& right) {
  return left.kind == right.kind && left.code == right.code;
}

RunCodeRecord& run_code_record() {
  static RunCodeRecord record;
  return record;
}

int32_t recording_run_code(int32_t argc, char16_t** argv) {
  RunCodeRecord& record = run_code_record();
  record.calls++;
  record.argv.clear();
  // argv is replaced on each call, so it holds only the latest call's arguments while calls counts
  // every call.
  for (int32_t i = 0; i < argc; i++) record.argv.push_back(argv[i]);
  return record.result;
}

std::string utf8(const std::u16string& text) {
  // A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair needs four for two units),
  // plus one for a terminator.
  std::string out(text.size() * 3 + 1, '\0');
  out.resize(utf16_to_utf8(text.c_str(), out.data(), out.size()));
  return out;
}

void each_call_failing(const std::function<void()>& prepare,
                       const std::function<void()>& run,
                       const std::function<void(FakeCall failed)>& check) {
  reset_launcher_and_machine();
  prepare();
  run();
  // A copy, so the resets and runs below leave the list being walked unchanged.
  const std::vector<FakeCallRecord> calls = fake_calls();
  std::map<FakeCall, int> seen;
  for (const FakeCallRecord& call : calls) {
    // Counts repeats per kind so that each occurrence fails in its own run: calls A, B, A lead to
    // runs failing A #1, B #1, then A #2.
    int nth = ++seen[call.kind];
    SCOPED_TRACE(std::string(fake_call_name(call.kind)) + " #" +
                 std::to_string(nth));
    reset_launcher_and_machine();
    prepare();
    fake_fail_call(call.kind, nth, OS_ERROR_ACCESS_DENIED);
    run();
    check(call.kind);
  }
}
