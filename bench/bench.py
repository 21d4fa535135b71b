#!/usr/bin/env python3
"""The benchmark's driver (scripts/bench.sh builds what it needs, then runs
this): generates the applications, packs and attaches them, runs every
comparison interleaved under Wine, prints the table and writes it to
docs/benchmarks.md.

    bench.py --root <source> --build <bench build folder> --wine <wine64>
             [--runs N] [--keep] [--command <text for the report>]
             [--packing-only | --only <section>[,<section>...]]

--packing-only measures only the packing on the host (pack, tar and exe,
interleaved) and rewrites only the section "Making an executable on the
host" of docs/benchmarks.md, with its own date and conditions.

--only runs only the sections named (unpack, cached, startup, sweep,
memory, packing; see SECTIONS) and prints their rows of the Results table;
docs/benchmarks.md is left as it is.
"""

import argparse
import datetime
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

ONE_FILE_APP_BYTES = 1 << 20
MEMORY_CALIBRATION_MIB = 64
MEMORY_TOLERANCE_BYTES = 1_000_000

# Runs that failed: left out of the figures and listed in the report.
FAILED_RUNS = []

TARGETS = {
    "unpack": 1.15,
    "cleanup": 1.25,
    "startup": 2.5,
    "warm": 1.3,
    "cold": 1.1,
    "packing": 1.5,
    "exe": 1.2,
}

# The sweep: stale unpack folders before each "stale" run, the most one start
# removes, and the change of the time to run_code taken for none measurable
# (beside the clean runs' own interquartile range).
STALE_FOLDERS = 100
SWEEP_MOST_REMOVED = 32
SWEEP_TOLERANCE = 0.05

EXE_SECTION = "## Making an executable on the host"


# --- Helpers -----------------------------------------------------------------

def run(argv, stderr_too=False):
    """Runs a command and stops the benchmark, with its output, on failure;
    returns its standard output, and its standard error too if asked."""
    done = subprocess.run(argv, capture_output=True, text=True,
                          errors="replace")
    if done.returncode != 0:
        sys.exit(f"bench: {' '.join(argv)} failed ({done.returncode}):\n"
                 f"{done.stdout}{done.stderr}")
    return done.stdout + done.stderr if stderr_too else done.stdout


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_key_values(path):
    values = {}
    if not os.path.exists(path):
        return values
    with open(path, encoding="ascii") as text:
        for line in text:
            key, _, value = line.strip().partition("=")
            if value:
                values[key] = int(value)
    return values


def relative_paths(text, root):
    """The text with the source folder's own path left out of every path in
    it, in both its Unix and its Windows spelling: the report names no
    folder of the machine it ran on."""
    root = os.path.abspath(root)
    for spelling in (windows_path(root) + "\\", root + "/",
                     windows_path(root), root):
        text = text.replace(spelling, "")
    return text


def empty_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


class Summary:
    """Median, minimum and maximum of one variant's readings."""

    def __init__(self, values):
        self.values = values
        self.median = statistics.median(values)
        self.low = min(values)
        self.high = max(values)


def summarize(runs, key):
    return Summary([run[key] for run in runs])


def seconds_text(summary):
    def one(ns):
        ms = ns / 1e6
        return f"{ms:.1f}" if ms < 100 else f"{ms:.0f}"
    return f"{one(summary.median)} ms ({one(summary.low)}–{one(summary.high)})"


def mib_text(summary):
    def one(value):
        return f"{value / 1048576:.2f}"
    return f"{one(summary.median)} MiB ({one(summary.low)}–{one(summary.high)})"


def verdict(met):
    return "met" if met else "**missed**"


# --- Building the inputs -----------------------------------------------------

def make_inputs(args, work):
    """The applications, their archives and the executables to run."""
    win = os.path.join(args.build, "win")
    pack_tool = os.path.join(args.build, "pack", "onefile-pack")
    main_module = os.path.join(win, "bench", "bench_app.dll")
    generator = os.path.join(args.root, "bench", "make_app.py")
    inputs = {"pack_tool": pack_tool, "win": win}

    print("== Generating the applications")
    full = os.path.join(work, "app-full")
    one = os.path.join(work, "app-one")
    shape_line = run([sys.executable, generator, "full", main_module, full])
    run([sys.executable, generator, "single", main_module,
         str(ONE_FILE_APP_BYTES), one])
    inputs["shape"] = dict(item.split("=") for item in shape_line.split())
    inputs["app_full"] = full
    inputs["app_one"] = one
    inputs["one_dll"] = os.path.join(one, "bench_app.dll")

    print("== Packing and attaching")
    for name, folder in (("full", full), ("one", one)):
        archive = os.path.join(work, f"{name}.archive")
        run([pack_tool, "pack", folder, "--main", "bench_app.dll", "-o", archive])
        inputs[f"{name}_archive"] = archive
    attach = os.path.join(win, "attach-archive.sh")
    exe = lambda name: os.path.join(work, name)
    run(["sh", attach, inputs["full_archive"], exe("launcher-full.exe")])
    run(["sh", attach, inputs["one_archive"], exe("launcher-one.exe")])
    run(["sh", attach, "-", exe("launcher-bare.exe")])
    run(["sh", os.path.join(win, "bench", "link-baseline.sh"),
         inputs["full_archive"], exe("baseline-full.exe")])
    link_unaligned_launcher(attach, inputs, work, exe("launcher-full-a512.exe"))
    bench = os.path.join(win, "bench")
    run(["sh", os.path.join(bench, "attach-archive-no-window.sh"),
         inputs["one_archive"], exe("launcher-one-no-window.exe")])
    run(["sh", os.path.join(bench, "attach-archive-cached.sh"),
         inputs["full_archive"], exe("cached-full.exe")])
    for name in ("launcher-full", "launcher-one", "launcher-bare", "baseline-full",
                 "launcher-full-a512", "launcher-one-no-window", "cached-full"):
        inputs[name] = exe(f"{name}.exe")
    inputs["prepare"] = os.path.join(bench, "onefile-bench-prepare.exe")
    with open(os.path.join(bench, "cached-identity.txt"), encoding="utf-8") as names:
        inputs["cache_company"], inputs["cache_product"] = \
            names.read().splitlines()[:2]
    return inputs


def section_file_offset(path, section):
    """Where a section's data start in the file (objdump -h)."""
    for line in run(["x86_64-w64-mingw32-objdump", "-h", path]).splitlines():
        fields = line.split()
        if len(fields) >= 6 and fields[1] == section:
            return int(fields[5], 16)
    sys.exit(f"bench: {path} has no {section} section")


def link_unaligned_launcher(attach, inputs, work, output):
    """The launcher linked as the build links it but with the linker's default
    file alignment (512), and with the archive's section off a page boundary
    in the file: where the default puts it depends on the sizes of the
    sections before it, so a 512-byte section is added when it falls on one
    by chance. This shows what the build's page alignment is for."""
    with open(attach, encoding="utf-8") as script:
        text = script.read()
    option = "-Wl,--file-alignment,4096"
    output_option = '-o "$output"'
    if text.count(option) != 1 or text.count(output_option) != 1:
        sys.exit(f"bench: {attach} is not the link this benchmark expects")
    text = text.replace(option, "-Wl,--file-alignment,512")
    pad_list = os.path.join(inputs["win"], "bench", "alignment-pad-object.txt")
    with open(pad_list, encoding="utf-8") as listed:
        pad_object = listed.read().strip()
    script_path = os.path.join(work, "attach-archive-512.sh")
    for extra in ("", f' "{pad_object}"'):
        with open(script_path, "w", encoding="utf-8") as script:
            script.write(text.replace(output_option, output_option + extra))
        run(["sh", script_path, inputs["full_archive"], output])
        offset = section_file_offset(output, ".rsrc")
        inputs["a512_rsrc_offset_as_linked"] = inputs.get(
            "a512_rsrc_offset_as_linked", offset)
        if offset % 4096 != 0:
            inputs["a512_rsrc_offset"] = offset
            inputs["a512_padded"] = extra != ""
            return
    sys.exit("bench: the archive's section stays on a page boundary")


# --- Running under Wine ------------------------------------------------------

class Run:
    """One line of a schedule. A measured run names its variant; a step is
    a program run between measured runs, unmeasured (`bench/prepare.cc`
    makes or clears folders), whose report's readings join those of the
    next measured run with "before_" put before each key, or, with `joins`
    "previous", those of the run before it with "after_"."""

    def __init__(self, variant, memory, command, reaches_run_code,
                 joins=None):
        self.variant = variant
        self.memory = memory
        self.command = command
        self.reaches_run_code = reaches_run_code
        self.joins = joins

    def renamed(self, variant):
        return Run(variant, self.memory, self.command, self.reaches_run_code,
                   self.joins)


def step(name, command, joins="next"):
    return Run("step " + name, False, command, False, joins)


def schedule_temp(work, section):
    """The temporary folder the runner gives the programs of a section."""
    return os.path.join(work, section, "temp")


def run_schedule(args, inputs, work, section, plan):
    """Runs `plan` (a list of Run) in one runner process and returns, per
    variant, the readings of each measured run that succeeded; failed runs
    go to FAILED_RUNS, and so does a measured run dropped because a step
    that joins it failed."""
    # Nothing written before (the applications, the executables) is still on
    # its way to the disk while the runs write theirs.
    os.sync()
    folder = os.path.join(work, section)
    empty_folder(folder)
    temp = schedule_temp(work, section)
    os.makedirs(temp)
    lines = []
    for index, item in enumerate(plan):
        report = os.path.join(folder, f"report-{index}.txt")
        fields = [windows_path(report), "memory" if item.memory else "-"]
        lines.append("\t".join(fields + item.command))
    schedule = os.path.join(folder, "schedule.txt")
    with open(schedule, "wb") as out:
        out.write(("\n".join(lines) + "\n").encode("utf-16-le"))
    results = os.path.join(folder, "results.txt")
    runner = os.path.join(inputs["win"], "bench", "onefile-bench-run.exe")
    # What the programs print (the launcher prints only when it fails) is
    # kept beside the results, to be shown when a run fails.
    output = run([args.wine, windows_path(runner), windows_path(schedule),
                  windows_path(results), windows_path(temp)],
                 stderr_too=True)
    with open(os.path.join(folder, "output.txt"), "w", encoding="utf-8") as out:
        out.write(output)

    def fail(message):
        FAILED_RUNS.append({"section": section, "what": message,
                            "output": relative_paths(output, args.root)})
        print(f"bench: {section}: {message}", file=sys.stderr)

    outcomes = {}
    with open(results, encoding="ascii") as text:
        for line in text:
            fields = dict(item.split("=") for item in line.split())
            outcomes[int(fields["run"])] = fields
    readings = {}
    joining = {}     # the readings of the steps since the last measured run
    spoiled = False  # one of those steps failed
    last = None      # the last measured run's reading, while it is kept
    for index, item in enumerate(plan):
        variant = item.variant
        fields = outcomes.get(index)
        report = os.path.join(folder, f"report-{index}.txt")
        if item.joins is not None:
            if fields is None or "start_failed" in fields:
                problem = "did not start"
            elif int(fields["exit_code"]) != 0:
                problem = f"ended with exit code {fields['exit_code']}"
            else:
                problem = None
            if item.joins == "previous":
                if problem is not None and last is not None:
                    kept = readings[last["variant"]]
                    kept[:] = [one for one in kept if one is not last["reading"]]
                    fail(f"run {last['index']} ({last['variant']}) dropped: "
                         f"step {index} ({variant}) after it {problem}")
                elif last is not None:
                    last["reading"].update(
                        {"after_" + key: value for key, value
                         in read_key_values(report).items()})
                elif problem is not None:
                    fail(f"step {index} ({variant}) {problem}")
            elif problem is not None:
                fail(f"step {index} ({variant}) {problem}")
                spoiled = True
            else:
                joining.update({"before_" + key: value for key, value
                                in read_key_values(report).items()})
            continue
        before, spoiled_before = joining, spoiled
        joining, spoiled, last = {}, False, None
        if fields is None or "start_failed" in fields:
            fail(f"run {index} ({variant}) did not start")
            continue
        reading = {key: int(value) for key, value in fields.items()}
        reading.update(read_key_values(report))
        reading.update(read_key_values(report + ".parent"))
        if reading["exit_code"] != 0:
            fail(f"run {index} ({variant}) ended with exit code "
                 f"{reading['exit_code']} after "
                 f"{(reading['end_ns'] - reading['start_ns']) / 1e6:.0f} ms")
            continue
        if item.reaches_run_code and "return_ns" not in reading:
            fail(f"run {index} ({variant}) ended without a report")
            continue
        if reading.get("remove_result", 0) != 0:
            fail(f"run {index} ({variant}): the removal failed")
            continue
        if spoiled_before:
            fail(f"run {index} ({variant}) dropped: a step before it failed")
            continue
        reading.update(before)
        reading["total"] = reading["end_ns"] - reading["start_ns"]
        if item.reaches_run_code:
            reading["to_run_code"] = reading["entry_ns"] - reading["start_ns"]
            reading["cleanup"] = reading["end_ns"] - reading["return_ns"]
        if "remove_start_ns" in reading:
            reading["removal"] = reading["remove_end_ns"] - reading["remove_start_ns"]
            reading["process_start"] = reading["parent_entry_ns"] - reading["start_ns"]
            reading["loading"] = reading["loaded_ns"] - reading["parent_entry_ns"]
            reading["writing"] = reading["unpacked_ns"] - reading["loaded_ns"]
            reading["bare_start"] = reading["entry_ns"] - reading["unpacked_ns"]
            if variant == "baseline-read":
                # The data are read into memory before the clock runs.
                reading["to_run_code"] -= reading["loading"]
        reading["private_peak"] = max(reading["private_bytes"],
                                      reading["peak_private_bytes"])
        readings.setdefault(variant, []).append(reading)
        last = {"index": index, "variant": variant, "reading": reading}
    left = os.listdir(temp)
    if left:
        fail(f"unpacked folders remained: {', '.join(sorted(left))}")
        shutil.rmtree(temp, ignore_errors=True)
    for item in plan:
        if (item.joins is None and not item.variant.startswith("warm-up")
                and item.variant not in readings):
            sys.exit(f"bench: {section}: every run of {item.variant} failed")
    return readings


def interleave(runs, variants):
    """One warm-up round, then `runs` rounds of every variant in turn
    (A, B, A, B, ...); the warm-up round's readings are dropped. A variant
    is a Run or the arguments of one; the steps among them go with them."""
    variants = [item if isinstance(item, Run) else Run(*item)
                for item in variants]
    plan = []
    for round_index in range(runs + 1):
        for item in variants:
            if round_index == 0:
                item = item.renamed("warm-up " + item.variant)
            plan.append(item)
    return plan


def measure_unpacking(args, inputs, work):
    print("== Time to run_code and clean-up, 156 MB application")
    plan = interleave(args.runs, [
        ("launcher", False, [windows_path(inputs["launcher-full"])], True),
        ("baseline", False, [windows_path(inputs["baseline-full"])], True),
        ("baseline-shell", False, [windows_path(inputs["baseline-full"]),
                                   "--shell-removal"], True),
        ("baseline-read", False, [windows_path(inputs["baseline-full"]), "--read",
                                  windows_path(inputs["full_archive"])], True),
        ("launcher-a512", False, [windows_path(inputs["launcher-full-a512"])], True),
    ])
    return run_schedule(args, inputs, work, "unpack", plan)


def measure_startup(args, inputs, work):
    print("== Start-up, one-file application")
    direct = os.path.join(inputs["win"], "bench", "onefile-bench-direct.exe")
    plan = interleave(args.runs, [
        ("launcher", False, [windows_path(inputs["launcher-one"])], True),
        ("direct", False, [windows_path(direct), windows_path(inputs["one_dll"])], True),
        ("no-window", False, [windows_path(inputs["launcher-one-no-window"])],
         True),
    ])
    return run_schedule(args, inputs, work, "startup", plan)


def measure_sweep(args, inputs, work):
    """The one-file application started among STALE_FOLDERS unpack folders
    of runs that are over, and among none; the helper makes and clears them
    before each run and counts what is left after it."""
    print(f"== Start-up among {STALE_FOLDERS} stale unpack folders, "
          "one-file application")
    prepare = windows_path(inputs["prepare"])
    temp = windows_path(schedule_temp(work, "sweep"))
    launcher = [windows_path(inputs["launcher-one"])]
    clear = step("clear", [prepare, "clear", temp])
    count = step("count", [prepare, "count", temp], joins="previous")
    plan = interleave(args.runs, [
        clear,
        step("stale", [prepare, "stale", temp, str(STALE_FOLDERS)]),
        Run("stale", False, launcher, True),
        count,
        clear,
        Run("clean", False, launcher, True),
        count,
    ]) + [clear]
    readings = run_schedule(args, inputs, work, "sweep", plan)
    # A run counts only when it started with exactly the folders wanted.
    for variant, wanted in (("stale", STALE_FOLDERS), ("clean", 0)):
        kept = []
        for reading in readings.get(variant, []):
            found = reading.get("before_folders")
            if found == wanted and "after_folders" in reading:
                kept.append(reading)
                continue
            what = (f"{variant} run dropped: {found} folders before it, "
                    f"{wanted} wanted")
            FAILED_RUNS.append({"section": "sweep", "what": what, "output": ""})
            print(f"bench: sweep: {what}", file=sys.stderr)
        if not kept:
            sys.exit(f"bench: sweep: every run of {variant} failed")
        readings[variant] = kept
    return readings


def measure_cached(args, inputs, work):
    """The cached launcher warm (its tree published by the runs before) and
    cold (its cache folder removed just before), against the per-run
    launcher with the same application and with the one-file application.
    Each round begins with the removal; the warm-up round's cold run
    publishes the tree before the first warm run."""
    print("== Cached mode, 156 MB application")
    clear_cache = step("clear-cache", [
        windows_path(inputs["prepare"]), "clear-cache",
        inputs["cache_company"], inputs["cache_product"]])
    cached = [windows_path(inputs["cached-full"])]
    # Each of the two runs that write the tree follows the removal of one:
    # the per-run launcher the cache's, the cold run the per-run launcher's
    # own clean-up. Neither then finds the disk idle where the other would.
    plan = interleave(args.runs, [
        clear_cache,
        Run("per-run", False, [windows_path(inputs["launcher-full"])], True),
        Run("cold", False, cached, True),
        Run("warm", False, cached, True),
        Run("one-file", False, [windows_path(inputs["launcher-one"])], True),
    ]) + [clear_cache]
    return run_schedule(args, inputs, work, "cached", plan)


def memory_runs(args):
    """The memory readings vary by a few kilobytes from run to run; five
    runs of each are enough, and each run of the large application takes
    seconds."""
    return min(args.runs, 5)


def measure_memory(args, inputs, work):
    print("== Memory while unpacking")
    touch = os.path.join(inputs["win"], "bench", "onefile-bench-touch.exe")
    plan = interleave(memory_runs(args), [
        ("one", True, [windows_path(inputs["launcher-one"])], True),
        ("full", True, [windows_path(inputs["launcher-full"])], True),
        ("full-a512", True, [windows_path(inputs["launcher-full-a512"])], True),
        ("touch-0", True, [windows_path(touch), "0"], False),
        ("touch", True, [windows_path(touch), str(MEMORY_CALIBRATION_MIB)], False),
    ])
    return run_schedule(args, inputs, work, "memory", plan)


def measure_packing(args, inputs, work):
    print("== Packing on the host")
    folder = os.path.join(work, "packing")
    empty_folder(folder)
    output = os.path.join(folder, "out")
    output_exe = os.path.join(folder, "out.exe")
    app = inputs["app_full"]
    launcher = os.path.join(inputs["win"], "onefile-launcher.exe")
    variants = [
        ("onefile-pack", [inputs["pack_tool"], "pack", app, "--main",
                          "bench_app.dll", "-o", output]),
        ("tar", ["tar", "-cf", output, "-C", os.path.dirname(app),
                 os.path.basename(app)]),
        ("exe", [inputs["pack_tool"], "exe", app, "--main", "bench_app.dll",
                 "-o", output_exe, "--launcher", launcher]),
    ]
    readings = {}
    for round_index in range(args.runs + 1):
        # The order turns each round, so that no command always follows the
        # same one; and each starts with nothing of the one before still on
        # its way to the disk.
        turned = variants[round_index % len(variants):] + \
            variants[:round_index % len(variants)]
        for variant, command in turned:
            for old in (output, output_exe):
                if os.path.exists(old):
                    os.remove(old)
            os.sync()
            start = time.perf_counter_ns()
            run(command)
            elapsed = time.perf_counter_ns() - start
            if round_index > 0:
                readings.setdefault(variant, []).append({"total": elapsed})
    shutil.rmtree(folder, ignore_errors=True)
    return readings


def exe_section(args, packing, conditions, started):
    """The section on `onefile-pack exe` against `pack` alone; it carries
    its own date and conditions, since --packing-only writes it alone."""
    exe = summarize(packing["exe"], "total")
    pack = summarize(packing["onefile-pack"], "total")
    tar = summarize(packing["tar"], "total")
    ratio = exe.median / pack.median
    met = ratio <= TARGETS["exe"]
    now = datetime.datetime.now(datetime.timezone.utc)
    lines = [EXE_SECTION, ""]
    lines.append(
        f"Measured {now.strftime('%Y-%m-%d %H:%M UTC')} by `{args.command}` "
        f"(took {(time.time() - started) / 60:.1f} minutes): {args.runs} runs "
        "of each command after one warm-up round, interleaved, the order "
        "turning each round (pack, tar, exe; tar, exe, pack; …), each after "
        "a sync, on the host; load average (1 minute) "
        f"{conditions['load_before']:.2f} at the start and "
        f"{conditions['load_after']:.2f} at the end.")
    lines.append("")
    lines.append("| Command, 156 MB application | Time | Against pack | Target | |")
    lines.append("| --- | --- | --- | --- | --- |")
    lines.append(f"| `onefile-pack exe` (archive written into a copy of the "
                 f"ready launcher) | {seconds_text(exe)} | {ratio:.2f}× | "
                 f"≤ {TARGETS['exe']}× | {verdict(met)} |")
    lines.append(f"| `onefile-pack pack` (the archive alone) | "
                 f"{seconds_text(pack)} | 1.00× | | |")
    lines.append(f"| `tar -cf` | {seconds_text(tar)} | "
                 f"{tar.median / pack.median:.2f}× | | |")
    lines.append("")
    lines.append("`exe` plans the archive as `pack` does, copies the launcher's "
                 "headers and code, streams the archive into the new resource "
                 "section and sums the PE checksum as the bytes go by, so it "
                 "reads and writes each byte once, as `pack` does. Both are "
                 "the release build of `onefile-pack`; each output is deleted, "
                 "and the disk synced, before each run.")
    lines.append("")
    return lines, ("`exe` against `pack` alone", met), ratio


def measure_packing_only(args):
    """--packing-only: the application and the three packing commands;
    rewrites the exe section of docs/benchmarks.md."""
    started = time.time()
    conditions = {"load_before": os.getloadavg()[0]}
    work = os.path.join(args.build, "work")
    empty_folder(work)
    win = os.path.join(args.build, "win")
    full = os.path.join(work, "app-full")
    print("== Generating the application")
    run([sys.executable, os.path.join(args.root, "bench", "make_app.py"), "full",
         os.path.join(win, "bench", "bench_app.dll"), full])
    inputs = {"pack_tool": os.path.join(args.build, "pack", "onefile-pack"),
              "win": win, "app_full": full}
    packing = measure_packing(args, inputs, work)
    conditions["load_after"] = os.getloadavg()[0]
    section, (label, met), ratio = exe_section(args, packing, conditions,
                                                started)
    docs = os.path.join(args.root, "docs", "benchmarks.md")
    with open(docs, encoding="utf-8") as text:
        document = text.read()
    block = "\n".join(section) + "\n"
    if EXE_SECTION in document:
        start = document.index(EXE_SECTION)
        end = document.find("\n## ", start + len(EXE_SECTION))
        end = len(document) if end < 0 else end + 1
        document = document[:start] + block + document[end:]
    else:
        at = document.index("## What is measured")
        document = document[:at] + block + document[at:]
    with open(docs, "w", encoding="utf-8") as out:
        out.write(document)
    print()
    print(block)
    print(f"{label}: {ratio:.2f}×, target {'met' if met else 'missed'}. "
          "Written to docs/benchmarks.md.")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


# --- The executable and the machine ------------------------------------------

def describe_executable(path):
    """Size, alignment and imports (DLL and function count) of a PE file."""
    dump = run(["x86_64-w64-mingw32-objdump", "-p", path])
    file_alignment = int(re.search(r"FileAlignment\s+([0-9a-fA-F]+)", dump).group(1), 16)
    section_alignment = int(re.search(r"SectionAlignment\s+([0-9a-fA-F]+)", dump).group(1), 16)
    imports = []
    current = None
    for line in dump.splitlines():
        found = re.match(r"\s*DLL Name: (\S+)", line)
        if found:
            current = [found.group(1), []]
            imports.append(current)
        elif current and re.match(r"\s+[0-9a-fA-F]+\s+\d+\s+\S+$", line):
            current[1].append(line.split()[-1])
        elif current and not line.strip():
            current = None
    return {
        "size": os.path.getsize(path),
        "file_alignment": file_alignment,
        "section_alignment": section_alignment,
        "imports": imports,
    }


def pipe_round_trip_us(count=20000):
    """Microseconds for one byte to go to another process through a pipe and
    back: what every call into the Wine server costs at least, and the
    figure that varies most between machines of one kind."""
    to_child_read, to_child_write = os.pipe()
    to_parent_read, to_parent_write = os.pipe()
    child = os.fork()
    if child == 0:
        for _ in range(count):
            os.read(to_child_read, 1)
            os.write(to_parent_write, b"x")
        os._exit(0)
    start = time.perf_counter()
    for _ in range(count):
        os.write(to_child_write, b"x")
        os.read(to_parent_read, 1)
    elapsed = time.perf_counter() - start
    os.waitpid(child, 0)
    for descriptor in (to_child_read, to_child_write, to_parent_read,
                       to_parent_write):
        os.close(descriptor)
    return elapsed / count * 1e6


def machine(args):
    cpu = "unknown"
    with open("/proc/cpuinfo", encoding="utf-8") as info:
        for line in info:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo", encoding="utf-8") as info:
        memory_kib = int(info.readline().split()[1])
    wine = run([args.wine, "--version"]).strip()
    return {
        "cpu": cpu,
        "cores": os.cpu_count(),
        "memory": f"{memory_kib / 1048576:.1f} GiB",
        "kernel": f"{platform.system()} {platform.release()}",
        "wine": wine,
    }


# --- The report --------------------------------------------------------------

class Table:
    """The rows of the Results table, and each target's verdict."""

    def __init__(self):
        self.rows = []
        self.verdicts = []


def compare(table, label, ours, theirs, key, target, ours_name, theirs_name):
    a = summarize(ours, key)
    b = summarize(theirs, key)
    ratio = a.median / b.median
    met = ratio <= target
    table.verdicts.append((label, met))
    table.rows.append(f"| {label} | {ours_name}: {seconds_text(a)} | "
                      f"{theirs_name}: {seconds_text(b)} | {ratio:.2f}× | "
                      f"≤ {target}× | {verdict(met)} |")
    return ratio


def difference_text(a, b):
    """The ratio of two summaries' medians, and their difference in ms."""
    return f"{a.median / b.median:.2f}× ({(a.median - b.median) / 1e6:+.1f} ms)"


def count_text(values):
    summary = Summary(values)
    return f"{summary.median:g} ({summary.low}–{summary.high})"


def interquartile_range(values):
    if len(values) < 2:
        return 0
    quartiles = statistics.quantiles(values, n=4)
    return quartiles[2] - quartiles[0]


def unpack_rows(table, unpack):
    compare(table, "Time to run_code, 156 MB application", unpack["launcher"],
            unpack["baseline"], "to_run_code", TARGETS["unpack"], "launcher",
            "baseline")
    launcher = summarize(unpack["launcher"], "to_run_code")
    read = summarize(unpack["baseline-read"], "to_run_code")
    table.rows.append(f"| … against the baseline with the data already in "
                      f"memory (reading not counted) | | {seconds_text(read)} "
                      f"| {launcher.median / read.median:.2f}× | | |")
    compare(table, "Clean-up of the 156 MB application: run_code's return to "
            "the parent's exit", unpack["launcher"], unpack["baseline"],
            "cleanup", TARGETS["cleanup"], "launcher",
            "baseline, plainest depth-first walk")
    removal = summarize(unpack["baseline"], "removal")
    table.rows.append(f"| … of the baseline's clean-up, the removal alone "
                      f"(timed inside the baseline) | | "
                      f"{seconds_text(removal)} | | | |")
    cleanup = summarize(unpack["launcher"], "cleanup")
    shell_cleanup = summarize(unpack["baseline-shell"], "cleanup")
    shell_removal = summarize(unpack["baseline-shell"], "removal")
    table.rows.append(f"| … against the baseline removing with "
                      f"SHFileOperationW (flags 0x414), as the launcher once "
                      f"did: its clean-up; of it the removal alone | | "
                      f"{seconds_text(shell_cleanup)}; removal "
                      f"{seconds_text(shell_removal)} | "
                      f"{cleanup.median / shell_cleanup.median:.2f}× | | |")


def cached_rows(table, cached):
    cold_runs = cached["cold"]
    # The removal at the start of each round (its reading goes with the
    # per-run launcher's run that follows it) finds what the round before
    # left: a tree each time shows that the cached launcher published one.
    published = sum(1 for reading in cached["per-run"]
                    if reading.get("before_cache_found") and
                    reading.get("before_cache_entries", 0) > 0)
    judged = published == len(cached["per-run"])
    for label, ours, theirs, target, ours_name, theirs_name in (
            ("Cached mode, warm start (its tree already published): 156 MB "
             "application, start to run_code", "warm", "one-file",
             TARGETS["warm"], "cached launcher, warm",
             "per-run launcher, one-file application"),
            ("Cached mode, cold start (its cache folder removed before each "
             "run): 156 MB application, start to run_code", "cold", "per-run",
             TARGETS["cold"], "cached launcher, cold",
             "per-run launcher, same application")):
        a = summarize(cached[ours], "to_run_code")
        b = summarize(cached[theirs], "to_run_code")
        ratio = a.median / b.median
        if judged:
            met = ratio <= target
            table.verdicts.append((label, met))
            outcome = verdict(met)
        elif published == 0:
            outcome = "not judged: the cached launcher published no tree"
        else:
            outcome = (f"not judged: a tree was published before only "
                       f"{published} of {len(cold_runs)} cold runs")
        table.rows.append(f"| {label} | {ours_name}: {seconds_text(a)} | "
                          f"{theirs_name}: {seconds_text(b)} | {ratio:.2f}× | "
                          f"≤ {target}× | {outcome} |")
    table.rows.append(f"| … a published tree in the cache folder when it was "
                      f"removed before a cold run | | before {published} of "
                      f"{len(cold_runs)} cold runs | | | |")


def startup_rows(table, startup):
    compare(table, "Start-up, one-file application: start to run_code",
            startup["launcher"], startup["direct"], "to_run_code",
            TARGETS["startup"], "launcher", "direct")
    window = summarize(startup["launcher"], "to_run_code")
    none = summarize(startup["no-window"], "to_run_code")
    table.rows.append(f"| What the hidden window costs at start-up: one-file "
                      f"application, start to run_code | launcher as built: "
                      f"{seconds_text(window)} | the same without the window: "
                      f"{seconds_text(none)} | {difference_text(window, none)} "
                      f"| none (measured) | |")


def sweep_rows(table, sweep):
    stale = summarize(sweep["stale"], "to_run_code")
    clean = summarize(sweep["clean"], "to_run_code")
    spread = interquartile_range(clean.values)
    allowance = max(SWEEP_TOLERANCE * clean.median, spread)
    met = abs(stale.median - clean.median) <= allowance
    label = (f"Start-up among {STALE_FOLDERS} stale unpack folders: one-file "
             "application, start to run_code")
    table.verdicts.append((label, met))
    table.rows.append(f"| {label} | {STALE_FOLDERS} stale folders: "
                      f"{seconds_text(stale)} | none: {seconds_text(clean)} | "
                      f"{difference_text(stale, clean)} | no measurable "
                      f"change: within ±{allowance / 1e6:.1f} ms (the larger "
                      f"of {SWEEP_TOLERANCE:.0%} and the clean runs' "
                      f"interquartile range) | {verdict(met)} |")
    removed = [reading["before_folders"] - reading["after_folders"]
               for reading in sweep["stale"]]
    left = [reading["after_folders"] for reading in sweep["stale"]]
    met = all(count == SWEEP_MOST_REMOVED for count in removed)
    table.verdicts.append(("The sweep removed its bound", met))
    table.rows.append(f"| … stale folders each of those starts removed (the "
                      f"count before it less the count after) | "
                      f"{count_text(removed)} | before: {STALE_FOLDERS}, "
                      f"after: {count_text(left)} | | {SWEEP_MOST_REMOVED}, "
                      f"the most one start removes | {verdict(met)} |")


def memory_rows(table, memory):
    one = summarize(memory["one"], "private_peak")
    full = summarize(memory["full"], "private_peak")
    difference = full.median - one.median
    met = abs(difference) <= MEMORY_TOLERANCE_BYTES
    table.verdicts.append(("Parent's peak private memory", met))
    table.rows.append(f"| Parent's peak private memory while unpacking | "
                      f"156 MB app: {mib_text(full)} | 1 MB app: "
                      f"{mib_text(one)} | {difference / 1048576:+.2f} MiB | "
                      f"within 1 MB | {verdict(met)} |")


def packing_rows(table, packing):
    pack_a = summarize(packing["onefile-pack"], "total")
    pack_b = summarize(packing["tar"], "total")
    ratio = pack_a.median / pack_b.median
    met = ratio <= TARGETS["packing"]
    table.verdicts.append(("Packing", met))
    table.rows.append(f"| Packing the 156 MB application on the host | "
                      f"onefile-pack: {seconds_text(pack_a)} | tar -cf: "
                      f"{seconds_text(pack_b)} | {ratio:.2f}× | "
                      f"≤ {TARGETS['packing']}× | {verdict(met)} |")
    exe_a = summarize(packing["exe"], "total")
    ratio = exe_a.median / pack_a.median
    met = ratio <= TARGETS["exe"]
    table.verdicts.append(("Making the executable", met))
    table.rows.append(f"| Making the executable of the 156 MB application on "
                      f"the host | onefile-pack exe: {seconds_text(exe_a)} | "
                      f"onefile-pack pack: {seconds_text(pack_a)} | "
                      f"{ratio:.2f}× | ≤ {TARGETS['exe']}× | {verdict(met)} |")


# The sections in the order of their runs, each with its measure and the
# rows it gives the Results table.
SECTIONS = {
    "unpack": (measure_unpacking, unpack_rows),
    "cached": (measure_cached, cached_rows),
    "startup": (measure_startup, startup_rows),
    "sweep": (measure_sweep, sweep_rows),
    "memory": (measure_memory, memory_rows),
    "packing": (measure_packing, packing_rows),
}


def result_rows(found):
    table = Table()
    for section, (_, rows) in SECTIONS.items():
        if section in found:
            rows(table, found[section])
    return table


def build_report(args, inputs, found, started, conditions):
    unpack, startup, memory, packing = (found["unpack"], found["startup"],
                                        found["memory"], found["packing"])
    table = result_rows(found)
    rows, verdicts = table.rows, table.verdicts
    one = summarize(memory["one"], "private_peak")
    full = summarize(memory["full"], "private_peak")

    bare = describe_executable(inputs["launcher-bare"])
    full_exe = describe_executable(inputs["launcher-full"])
    a512_exe = describe_executable(inputs["launcher-full-a512"])
    a512_time = summarize(unpack["launcher-a512"], "to_run_code")
    a512_memory = summarize(memory["full-a512"], "private_peak")
    baseline_time = summarize(unpack["baseline"], "to_run_code")
    child_full = summarize(memory["full"], "parent_peak_private_bytes")
    child_one = summarize(memory["one"], "parent_peak_private_bytes")
    child_a512 = summarize(memory["full-a512"], "parent_peak_private_bytes")
    touch_0 = summarize(memory["touch-0"], "private_peak")
    touch = summarize(memory["touch"], "private_peak")
    samples_full = summarize(memory["full"], "samples")
    shape = inputs["shape"]
    host = machine(args)
    now = datetime.datetime.now(datetime.timezone.utc)

    lines = []
    add = lines.append
    add("# Benchmarks")
    add("")
    add("Produced by `" + args.command + "` (written by it; run it again to "
        "refresh). The date, the machine and every figure below come from one "
        "run of that command.")
    add("")
    add(f"- Date: {now.strftime('%Y-%m-%d %H:%M UTC')} "
        f"(took {(time.time() - started) / 60:.1f} minutes)")
    add(f"- Machine: {host['cpu']}, {host['cores']} cores, {host['memory']} "
        f"of memory; {host['kernel']}; {host['wine']}")
    add(f"- Load average (1 minute) at the start and the end: "
        f"{conditions['load_before']:.2f} and {conditions['load_after']:.2f}; "
        f"a pipe round trip between two processes: "
        f"{conditions['pipe_before']:.1f} µs and {conditions['pipe_after']:.1f} µs "
        "(Wine's calls into its server are such round trips, so its timings "
        "follow this figure)")
    add(f"- Runs: {args.runs} of each variant after one warm-up round, "
        "interleaved (A, B, A, B, …); figures are the median with the "
        "minimum and maximum in brackets, ratios are of the medians. The "
        f"memory readings: {memory_runs(args)} runs of each.")
    if args.runs < 5:
        add("- **Fewer than 5 runs: a quick look, not a measurement.**")
    if FAILED_RUNS:
        add(f"- **Runs that failed: {len(FAILED_RUNS)}**, left out of the "
            "figures; see the end of this file.")
    add("")
    add("## Results")
    add("")
    add("| Measure | Ours | Against | Ratio | Target | |")
    add("| --- | --- | --- | --- | --- | --- |")
    lines.extend(rows)
    add("")
    add("## Where the time to run_code goes")
    add("")
    add("The baseline notes its own moments; the launcher's fixed part is its "
        "time to run_code with the one-file application (two process starts, "
        "the child's role check and the DLL's load), so the rest is "
        "unpacking.")
    add("")
    add("| Part | Median (min–max) |")
    add("| --- | --- |")
    for variant, key, label in (
            ("baseline", "process_start", "Baseline: its process's start"),
            ("baseline", "writing", "Baseline: creating the directories and "
             "writing the files from the mapped resource"),
            ("baseline", "bare_start", "Baseline: the bare process's start"),
            ("baseline-read", "loading", "Baseline with --read: reading the "
             "archive into memory (not counted)"),
            ("baseline-read", "writing", "Baseline with --read: creating the "
             "directories and writing the files from memory")):
        add(f"| {label} | {seconds_text(summarize(unpack[variant], key))} |")
    launcher_one = summarize(startup["launcher"], "to_run_code")
    launcher_full = summarize(unpack["launcher"], "to_run_code")
    add(f"| Launcher: one-file application, start to run_code | "
        f"{seconds_text(launcher_one)} |")
    add(f"| Launcher: 156 MB application, start to run_code | "
        f"{seconds_text(launcher_full)} |")
    add("")
    add("## Alignment of the attached archive")
    add("")
    full_offset = section_file_offset(inputs["launcher-full"], ".rsrc")
    as_linked = inputs["a512_rsrc_offset_as_linked"]
    add("The real build links with a file and section alignment of 4096 bytes: "
        f"the launcher with the 156 MB application has file alignment "
        f"{full_exe['file_alignment']}, section alignment "
        f"{full_exe['section_alignment']}, and its archive's section (.rsrc) "
        f"starts at file offset {full_offset:#x}, on a page. Linked with the "
        "linker's default file alignment (512) instead, the same objects put "
        f".rsrc at {as_linked:#x}, "
        + ("on a page by chance (the sizes of the sections before it decide); "
           "the variant measured here has a 512-byte section added so that "
           f"it starts at {inputs['a512_rsrc_offset']:#x}, off the page, as "
           "any change of code size may leave it."
           if inputs["a512_padded"] else "off the page.")
        + " Both measured in the same runs:")
    add("")
    add("| Launcher | Time to run_code | Against the baseline | Parent's peak private memory |")
    add("| --- | --- | --- | --- |")
    launcher_time = summarize(unpack["launcher"], "to_run_code")
    add(f"| file alignment {full_exe['file_alignment']} (the build's) | "
        f"{seconds_text(launcher_time)} | "
        f"{launcher_time.median / baseline_time.median:.2f}× | {mib_text(full)} |")
    add(f"| file alignment {a512_exe['file_alignment']}, .rsrc at "
        f"{inputs['a512_rsrc_offset']:#x} | {seconds_text(a512_time)} | "
        f"{a512_time.median / baseline_time.median:.2f}× | {mib_text(a512_memory)} |")
    add("")
    add("Wine maps a section of an image from the file only when the section "
        "starts on a page in the file; otherwise it reads the section into "
        "private memory. Page alignment keeps the archive a mapping of the "
        "file whatever the sizes of the code before it.")
    add("")
    add("## How the memory is read, and whether to believe it")
    add("")
    add("The runner reads the launcher's counters (GetProcessMemoryInfo) about "
        "every millisecond while it runs and keeps the largest private figure "
        f"(a median of {samples_full.median:.0f} samples a run for the 156 MB "
        "application). Wine fills PeakPagefileUsage with the current "
        "anonymous resident memory, not a peak, hence the sampling; on "
        "Windows the counter is a true peak. As a second reading, the main "
        "module reads the waiting parent's counters from its run_code, by "
        "the id in VESPIR_ONEFILE_PARENT:")
    add("")
    add("| Reading | 1 MB app | 156 MB app | 156 MB app, file alignment 512 |")
    add("| --- | --- | --- | --- |")
    add(f"| Largest sampled by the runner | {mib_text(one)} | {mib_text(full)} | "
        f"{mib_text(a512_memory)} |")
    add(f"| Read by the child at run_code | {mib_text(child_one)} | "
        f"{mib_text(child_full)} | {mib_text(child_a512)} |")
    add("")
    add(f"Calibration: a program that touches {MEMORY_CALIBRATION_MIB} MiB of "
        f"private memory reads {mib_text(touch)}, one that touches none "
        f"{mib_text(touch_0)}: a difference of "
        f"{(touch.median - touch_0.median) / 1048576:.2f} MiB.")
    add("")
    add("## The launcher executable")
    add("")
    add(f"Without an archive (`attach-archive.sh - out.exe`): "
        f"{bare['size']:,} bytes. Imports:")
    add("")
    add("| DLL | Functions |")
    add("| --- | --- |")
    for dll, functions in bare["imports"]:
        add(f"| {dll} | {len(functions)}: {', '.join(functions)} |")
    add("")
    if FAILED_RUNS:
        add("## Runs that failed")
        add("")
        for failure in FAILED_RUNS:
            add(f"- {failure['section']}: {failure['what']}")
        printed = "".join(sorted({f["output"] for f in FAILED_RUNS}))
        add("")
        add("What the programs of those sections printed:")
        add("")
        add("```")
        add(printed.strip() or "(nothing)")
        add("```")
        add("")
    lines.extend(exe_section(args, packing, conditions, started)[0])
    add("## What is measured")
    add("")
    add(f"- **The application**: generated by `bench/make_app.py`: "
        f"{int(shape['files']):,} files in {shape['directories']} directories "
        f"below the top, {shape['top_level_entries']} entries at the top, the "
        f"deepest file {shape['deepest_backslashes']} directories down, the "
        f"longest name {shape['longest_name']} characters, "
        f"{shape['empty_files']} empty file, {int(shape['total_bytes']):,} "
        f"bytes in all, the first a {int(shape['main_module_bytes']):,}-byte "
        "main module: the benchmark's main module (`bench/main_module.cc`) "
        "with bytes appended after its image. The one-file application is "
        f"that module padded to {ONE_FILE_APP_BYTES:,} bytes.")
    add("- **Time to run_code**: from the moment before the runner "
        "(`bench/runner.cc`, one process for all runs of a section) creates "
        "the launcher process to the first instruction of run_code, which "
        "reads QueryPerformanceCounter, the machine-wide clock. The runner "
        "reads each program's file (and each file named in its arguments) "
        "through before starting it, so every run starts with a warm page "
        "cache. The **baseline** (`bench/baseline.cc`) carries the same "
        "archive as the same resource and is linked with the same options "
        "and manifest, so it reads the data from the same kind of mapping: "
        "it writes each file with one WriteFile straight from the mapped "
        "resource, creates each directory once, and starts itself again; its "
        "clock stops at that bare process's first instruction. The same "
        "program with `--read` first reads the archive into private memory, "
        "outside the time counted, so that reaching the data costs it "
        "nothing.")
    add("- **Clean-up**: in the same runs as the time to run_code of the "
        "156 MB application, from run_code's return (read in run_code) to "
        "the moment the runner sees the parent end: the child's end, the "
        "parent's waking and its removal of the folder, which is its own "
        "depth-first walk; for the baseline, from the "
        "bare process's return to the baseline's end, which removes the "
        "same tree with the plainest depth-first walk (FindFirstFileW, "
        "DeleteFileW and RemoveDirectoryW over `\\\\?\\` paths). The removal "
        "alone is timed inside the baseline. The same baseline with "
        "`--shell-removal` removes it with SHFileOperationW and the flags the "
        "launcher once used (0x414), for comparison.")
    add("- **Cached mode**: a launcher of the cached mode "
        "(`attach-archive-cached.sh`, the default identity, so its tree lies "
        f"below `{{CACHE_DIR}}\\{inputs['cache_company']}\\"
        f"{inputs['cache_product']}`, CACHE_DIR being the local application "
        "data folder) with the 156 MB application. Each round begins with "
        "`bench/prepare.cc clear-cache`, unmeasured, which removes that "
        "product folder; then the **cold** run, which finds no tree and "
        "unpacks and publishes one, against the per-run launcher with the "
        "same application; then the **warm** run, which finds the tree the "
        "cold run published and checks it, against the per-run launcher "
        "with the one-file application, the least a per-run start costs. "
        "The warm-up round's cold run publishes the tree before the first "
        "warm run. The removal before each cold run notes whether it found "
        "a published tree (left by the round before): the row below the two "
        "shows it, and the two are judged only when every removal found "
        "one.")
    add("- **Start-up**: the launcher with the one-file application against "
        "`bench/direct.cc`, one process that loads the same DLL with the same "
        "flags and calls run_code.")
    add("- **What the hidden window costs**: in the same rounds as the "
        "start-up, the launcher as built against the same launcher whose "
        "window is never made (`attach-archive-no-window.sh`: the platform "
        "compiled with ONEFILE_NO_SESSION_WINDOW, under which "
        "os_watch_session_end returns at once without starting its thread), "
        "both with the one-file application. The window's thread loads "
        "user32 and makes the window while the parent unpacks and starts "
        "the child, so what it costs is what that work takes from them. No "
        "target: the figure is for judging the window's worth.")
    add(f"- **Start-up among stale unpack folders**: the launcher with the "
        f"one-file application, each run after `bench/prepare.cc`, "
        f"unmeasured, has cleared the temporary folder of every `onefile_*` "
        f"folder and, for the **stale** runs, made {STALE_FOLDERS} folders "
        "named as a killed parent leaves them (`onefile_<id>_<stamp>`, one "
        "small file each, ids of processes that do not exist, stamps a day "
        "in the past), and has counted them; after each run it counts them "
        "again. A run that did not start with exactly that many (or none) "
        "is dropped. Each parent sweeps once its child runs, so the sweep "
        "should cost the time to run_code nothing: no measurable change is "
        f"a difference of the medians within {SWEEP_TOLERANCE:.0%} of the "
        "clean runs' median, or within their interquartile range when that "
        "is larger. The folders a start removed (the count before less the "
        f"count after) show that the sweep ran; {SWEEP_MOST_REMOVED} is the "
        "most one start removes, and a sweep stops early when the child "
        "ends first.")
    add("- **Making the executable**: `onefile-pack exe` with the ready "
        "launcher against `onefile-pack pack` of the same folder, in the same "
        "interleaved rounds as the packing.")
    add("- **Packing**: `onefile-pack pack` (release build) against "
        "`tar -cf` of the same folder, on the host, output deleted and the "
        "disk synced before each run, the order of the commands turning "
        "each round.")
    add("")
    return "\n".join(lines), rows, verdicts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--keep", action="store_true",
                        help="keep the generated applications and executables")
    parser.add_argument("--command", default="sh scripts/bench.sh")
    parser.add_argument("--packing-only", action="store_true",
                        help="measure only pack, tar and exe on the host")
    parser.add_argument("--only", metavar="SECTION[,SECTION...]",
                        help="run only these sections (of "
                        f"{', '.join(SECTIONS)}) and print their rows; "
                        "docs/benchmarks.md is left as it is")
    args = parser.parse_args()
    if args.runs < 1:
        sys.exit("bench: --runs must be at least 1")
    if args.packing_only:
        measure_packing_only(args)
        return
    chosen = list(SECTIONS)
    if args.only:
        chosen = args.only.split(",")
        unknown = [name for name in chosen if name not in SECTIONS]
        if unknown:
            sys.exit(f"bench: no section {', '.join(unknown)}; the sections: "
                     f"{', '.join(SECTIONS)}")

    started = time.time()
    conditions = {"load_before": os.getloadavg()[0],
                  "pipe_before": pipe_round_trip_us()}
    work = os.path.join(args.build, "work")
    empty_folder(work)
    inputs = make_inputs(args, work)
    found = {}
    for section, (measure, _) in SECTIONS.items():
        if section in chosen:
            found[section] = measure(args, inputs, work)
    conditions["load_after"] = os.getloadavg()[0]
    conditions["pipe_after"] = pipe_round_trip_us()
    if args.only:
        table = result_rows(found)
        rows, verdicts = table.rows, table.verdicts
        written = ("Sections run alone: docs/benchmarks.md left as it is "
                   f"(took {(time.time() - started) / 60:.1f} minutes, "
                   f"{args.runs} runs of each variant).")
    else:
        report, rows, verdicts = build_report(args, inputs, found, started,
                                              conditions)
        docs = os.path.join(args.root, "docs", "benchmarks.md")
        with open(docs, "w", encoding="utf-8") as out:
            out.write(report)
        written = "Written to docs/benchmarks.md."
    print()
    print("| Measure | Ours | Against | Ratio | Target | |")
    print("| --- | --- | --- | --- | --- | --- |")
    for row in rows:
        print(row)
    print()
    if FAILED_RUNS:
        print(f"Runs that failed: {len(FAILED_RUNS)}, left out of the figures.")
    print(f"{written} Targets met: {sum(met for _, met in verdicts)} of "
          f"{len(verdicts)}.")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
