// The benchmark's Windows-side runner: starts the programs of a schedule one
// after another and notes, for each, the moment before it was started and the
// moment its end was seen. One runner process serves a whole schedule, so
// every run finds the compatibility layer's own processes already up.
//
//   onefile-bench-run <schedule> <results> <temp folder>
//
// The schedule is UTF-16LE text, one run a line, fields split by tabs:
//   <report file or -> <memory or -> <program> [arguments...]
// The report file is given to the program as ONEFILE_BENCH_REPORT. With
// "memory" the runner reads the program's memory counters about every
// millisecond until it ends, and sets ONEFILE_BENCH_PARENT_MEMORY so that a
// launcher's child reads them too. The results are ASCII, one line a run:
//   run=<n> start_ns=.. end_ns=.. exit_code=.. samples=.. private_bytes=..
//   peak_private_bytes=.. working_set_bytes=..
// where the memory figures are the largest read in any sample.
//
// Before each run the runner reads the program's file, and each argument
// that names a file, from start to end: every run then starts with them in
// the page cache, which the machine may have emptied of pages unused for a
// while. The runs measure the launcher, not the disk.
#include <stdio.h>

#include <string>
#include <vector>

#include "bench/platform/bench.h"
#include "platform/platform.h"

struct scheduled_run {
  std::u16string report;
  bool sample_memory;
  std::vector<std::u16string> command;
};

struct run_outcome {
  uint64_t start_ns;
  uint64_t end_ns;
  uint32_t exit_code;
  uint32_t samples;
  bench_memory largest;
};

static bool read_utf16_file(const wchar_t* path, std::u16string* text) {
  FILE* file = _wfopen(path, L"rb");
  if (file == nullptr) return false;
  std::string bytes;
  char chunk[65536];
  size_t count;
  while ((count = fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.append(chunk, count);
  }
  fclose(file);
  text->clear();
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text->push_back(
        (char16_t)((uint8_t)bytes[i] | ((uint8_t)bytes[i + 1] << 8)));
  }
  return true;
}

static std::vector<std::u16string> split(const std::u16string& text,
                                         char16_t separator) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (size_t at = 0; at <= text.size(); at++) {
    if (at == text.size() || text[at] == separator) {
      parts.push_back(text.substr(start, at - start));
      start = at + 1;
    }
  }
  return parts;
}

static std::vector<scheduled_run> parse_schedule(const std::u16string& text) {
  std::vector<scheduled_run> runs;
  for (std::u16string line : split(text, u'\n')) {
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::u16string> fields = split(line, u'\t');
    if (fields.size() < 3) continue;
    scheduled_run run;
    run.report = fields[0] == u"-" ? u"" : fields[0];
    run.sample_memory = fields[1] == u"memory";
    run.command.assign(fields.begin() + 2, fields.end());
    runs.push_back(run);
  }
  return runs;
}

// Quotes one argument so that the standard split gives it back: backslashes
// double only where a quote follows them.
static void append_quoted(std::u16string* line, const std::u16string& text) {
  *line += u'"';
  size_t backslashes = 0;
  for (char16_t unit : text) {
    if (unit == u'\\') {
      backslashes++;
      continue;
    }
    if (unit == u'"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, u'\\');
    backslashes = 0;
    *line += unit;
  }
  line->append(backslashes * 2, u'\\');
  *line += u'"';
}

// Reads a file through and drops what it read; a name that is no file is
// passed over.
static void warm_file(const std::u16string& path) {
  FILE* file = _wfopen((const wchar_t*)path.c_str(), L"rb");
  if (file == nullptr) return;
  static char chunk[1 << 20];
  while (fread(chunk, 1, sizeof chunk, file) == sizeof chunk) {
  }
  fclose(file);
}

static void keep_largest(const bench_memory& read, bench_memory* largest) {
  if (read.private_bytes > largest->private_bytes)
    largest->private_bytes = read.private_bytes;
  if (read.peak_private_bytes > largest->peak_private_bytes)
    largest->peak_private_bytes = read.peak_private_bytes;
  if (read.working_set_bytes > largest->working_set_bytes)
    largest->working_set_bytes = read.working_set_bytes;
}

static bool run_one(const scheduled_run& run, run_outcome* outcome) {
  os_set_environment_variable(
      u"ONEFILE_BENCH_REPORT",
      run.report.empty() ? nullptr : run.report.c_str());
  os_set_environment_variable(u"ONEFILE_BENCH_PARENT_MEMORY",
                              run.sample_memory ? u"1" : nullptr);
  std::u16string line;
  for (size_t i = 0; i < run.command.size(); i++) {
    if (i > 0) line += u' ';
    append_quoted(&line, run.command[i]);
  }
  os_std_handles std_handles = {os_get_std_handle(OS_STD_INPUT),
                                os_get_std_handle(OS_STD_OUTPUT),
                                os_get_std_handle(OS_STD_ERROR)};
  for (const std::u16string& argument : run.command) warm_file(argument);
  os_process_information started = {};
  *outcome = {};
  outcome->start_ns = bench_now_ns();
  if (!os_create_process(run.command[0].c_str(), line.data(), &std_handles,
                         &started)) {
    return false;
  }
  if (run.sample_memory) {
    do {
      bench_memory read = {};
      if (bench_process_memory(started.process, &read)) {
        outcome->samples++;
        keep_largest(read, &outcome->largest);
      }
    } while (os_wait_for_single_object(started.process, 1) == OS_WAIT_TIMEOUT);
  } else {
    os_wait_for_single_object(started.process, OS_INFINITE);
  }
  outcome->end_ns = bench_now_ns();
  os_close_handle(started.thread);
  if (!os_get_exit_code_process(started.process, &outcome->exit_code)) {
    outcome->exit_code = 0xFFFFFFFFu;
  }
  os_close_handle(started.process);
  return true;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    fputs("usage: onefile-bench-run <schedule> <results> <temp folder>\n",
          stderr);
    return 64;
  }
  std::u16string text;
  if (!read_utf16_file(argv[1], &text)) {
    fputs("onefile-bench-run: cannot read the schedule\n", stderr);
    return 65;
  }
  os_set_environment_variable(u"TEMP", (const char16_t*)argv[3]);
  os_set_environment_variable(u"TMP", (const char16_t*)argv[3]);
  FILE* results = _wfopen(argv[2], L"wb");
  if (results == nullptr) return 66;
  std::vector<scheduled_run> runs = parse_schedule(text);
  for (size_t i = 0; i < runs.size(); i++) {
    run_outcome outcome;
    if (!run_one(runs[i], &outcome)) {
      fprintf(results, "run=%u start_failed=%u\n", (unsigned)i,
              os_get_last_error());
      continue;
    }
    fprintf(results,
            "run=%u start_ns=%llu end_ns=%llu exit_code=%u samples=%u "
            "private_bytes=%llu peak_private_bytes=%llu "
            "working_set_bytes=%llu\n",
            (unsigned)i, (unsigned long long)outcome.start_ns,
            (unsigned long long)outcome.end_ns, outcome.exit_code,
            outcome.samples, (unsigned long long)outcome.largest.private_bytes,
            (unsigned long long)outcome.largest.peak_private_bytes,
            (unsigned long long)outcome.largest.working_set_bytes);
    fflush(results);
  }
  fclose(results);
  return 0;
}
