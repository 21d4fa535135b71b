#!/bin/sh
# Builds the launcher's fuzz targets and runs each for a bounded time:
#   fuzz/launcher/run.sh [seconds per target, default 60]
# Crashing inputs are kept in the work folder and the script fails.
set -eu
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=${ONEFILE_FUZZ_DIR:-${TMPDIR:-/tmp}/onefile-launcher-fuzz}
build="$work/build"
CXX=${CXX_FUZZ:-clang++} cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

# Seeds: a small valid archive, and the unpack spec.
mkdir -p "$work/corpus/attached_archive" "$work/corpus/path_spec" "$work/crashes"
printf 'QZXm\000.\000d\000l\000l\000\000\000\004\000\000\000\000\000\000\000MZab\000\000' \
  > "$work/corpus/attached_archive/seed"
printf '\000\020C\000:\000\\\000T\000\000\000t\000o\000o\000l\000\000\0001\0002\000\000\0003\0004\000\000\000{\000T\000E\000M\000P\000}\000\\\000o\000_\000{\000P\000I\000D\000}\000_\000{\000T\000I\000M\000E\000}\000' \
  > "$work/corpus/path_spec/seed"

status=0
for target in attached_archive path_spec; do
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz_$target" "$work/corpus/$target" -max_total_time="$seconds" \
      -rss_limit_mb=4096 -artifact_prefix="$work/crashes/$target-" \
      2>"$work/$target.log"; then
    echo "fuzz_$target failed; see $work/$target.log and $work/crashes/" >&2
    tail -n 40 "$work/$target.log" >&2
    status=1
  else
    grep -E '^Done|stat::number_of_executed_units' "$work/$target.log" | tail -n 1
  fi
done
exit $status
