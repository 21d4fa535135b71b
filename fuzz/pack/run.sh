#!/usr/bin/env bash
# Builds the libFuzzer targets for onefile-pack's parsers and runs each for a
# bounded time: fuzz/pack/run.sh [seconds-per-target, default 60].
# The build and the corpora live in $ONEFILE_FUZZ_DIR (default: a folder
# under $TMPDIR); crashing inputs are written there and the script fails.
set -euo pipefail

seconds="${1:-60}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="${ONEFILE_FUZZ_DIR:-${TMPDIR:-/tmp}/onefile-pack-fuzz}"
build="$work/build"

CXX="${CXX_FUZZ:-clang++}" cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

mkdir -p "$work/corpus/archive" "$work/corpus/pe" "$work/corpus/launcher" \
  "$work/crashes"
"$build/make_fuzz_seeds" "$work/corpus/archive" "$work/corpus/pe" \
  "$work/corpus/launcher"

status=0
for target in archive:fuzz_archive_reader pe:fuzz_pe_resources \
    launcher:fuzz_exe_rewrite; do
  corpus="${target%%:*}"
  binary="${target#*:}"
  echo "== $binary for ${seconds}s"
  if ! "$build/$binary" "$work/corpus/$corpus" \
      -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/crashes/$binary-" 2>"$work/$binary.log"; then
    echo "$binary failed; see $work/$binary.log and $work/crashes/" >&2
    tail -n 40 "$work/$binary.log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::new_units_added" \
      "$work/$binary.log" || true
  fi
done
exit "$status"
