#include "tests/unit/launcher_fixture.h"

#include <ostream>

#include "archive/attached_archive.h"
#include "archive/directories.h"
#include "child/supervision.h"
#include "common/run_state.h"
#include "common/utf8.h"
#include "paths/module_path.h"

void reset_launcher_and_machine() {
  directories_reset();
  fake_reset();
  run_state_reset();
  module_path_reset();
  attached_archive_reset();
  supervision_reset();
  run_code_record() = RunCodeRecord();
}

static void put_u64(std::vector<uint8_t>& out, uint64_t value) {
  for (int i = 0; i < 8; i++) out.push_back((uint8_t)(value >> (8 * i)));
}

static void put_name(std::vector<uint8_t>& out, const std::u16string& name) {
  for (char16_t unit : name) {
    out.push_back((uint8_t)unit);
    out.push_back((uint8_t)(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

std::vector<uint8_t> make_archive_body(
    const std::vector<ArchiveEntry>& entries) {
  std::vector<uint8_t> out = {'Q', 'Z', 'X'};
  for (const ArchiveEntry& entry : entries) {
    put_name(out, entry.name);
    put_u64(out, entry.data.size());
    out.insert(out.end(), entry.data.begin(), entry.data.end());
  }
  return out;
}

std::vector<uint8_t> make_archive(const std::vector<ArchiveEntry>& entries) {
  std::vector<uint8_t> out = make_archive_body(entries);
  out.push_back(0);
  out.push_back(0);
  out.push_back(0);
  put_u64(out, out.size());
  return out;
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
  for (int32_t i = 0; i < argc; i++) record.argv.push_back(argv[i]);
  return record.result;
}

std::string utf8(const std::u16string& text) {
  std::string out(text.size() * 3 + 1, '\0');
  out.resize(utf16_to_utf8(text.c_str(), out.data(), out.size()));
  return out;
}
