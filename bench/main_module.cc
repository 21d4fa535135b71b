// The benchmark's main module. run_code notes the moment it begins and the
// moment it returns and does nothing else of note, so that what is measured
// around it is the launcher's work alone.
//
//   ONEFILE_BENCH_REPORT         file to write the readings to
//   ONEFILE_BENCH_PARENT_MEMORY  when set, the memory counters of the
//                                launcher that started this process are read
//                                too: it has unpacked everything by now and
//                                only waits
//
// The file the packing benchmark ships is this DLL with bytes appended after
// its image up to the size wanted: the loader maps only the image, so the
// padding costs nothing to load yet is unpacked like any other data.
#include "bench/platform/bench.h"
#include "bench/report.h"
#include "onefile_main_module.h"

static void add_parent_memory(report_text* report) {
  char16_t value[32];
  if (!bench_get_environment(u"ONEFILE_BENCH_PARENT_MEMORY", value, 32)) {
    return;
  }
  uint64_t parent_id = 0;
  if (!bench_get_environment(u"" ONEFILE_ENV_PARENT, value, 32) ||
      !parse_decimal(value, &parent_id)) {
    return;
  }
  bench_memory parent = {};
  if (!bench_process_memory_by_id((uint32_t)parent_id, &parent)) return;
  report_add(report, "parent_private_bytes", parent.private_bytes);
  report_add(report, "parent_peak_private_bytes", parent.peak_private_bytes);
  report_add(report, "parent_working_set_bytes", parent.working_set_bytes);
}

ONEFILE_MAIN_MODULE_ENTRY {
  uint64_t entry_ns = bench_now_ns();
  (void)argc;
  (void)argv;
  report_text report = {};
  report_add(&report, "entry_ns", entry_ns);
  add_parent_memory(&report);
  char16_t path[1024];
  bool wanted = bench_get_environment(u"ONEFILE_BENCH_REPORT", path, 1024);
  // The report is written after the return moment is read: the bare process
  // of the baseline does the same, so the write weighs on both sides alike.
  report_add(&report, "return_ns", bench_now_ns());
  if (wanted) report_write(path, &report);
  return 0;
}
