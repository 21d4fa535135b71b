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
mkdir -p "$work/corpus/attached_archive" "$work/corpus/path_spec" \
  "$work/corpus/version_resource" "$work/crashes"
printf 'QZXm\000.\000d\000l\000l\000\000\000\004\000\000\000\000\000\000\000MZab\000\000' \
  > "$work/corpus/attached_archive/seed"
printf '\000\020C\000:\000\\\000T\000\000\000t\000o\000o\000l\000\000\0001\0002\000\000\0003\0004\000\000\000{\000T\000E\000M\000P\000}\000\\\000o\000_\000{\000P\000I\000D\000}\000_\000{\000T\000I\000M\000E\000}\000' \
  > "$work/corpus/path_spec/seed"

# A version resource of one string table with the three values read.
python3 - "$work/corpus/version_resource/seed" <<'PYTHON'
import struct, sys
def block(key, value=b"", text=False, children=()):
    body = key.encode("utf-16-le") + b"\0\0"
    head = 6 + len(body)
    body += b"\0" * ((4 - head % 4) % 4) + value
    for child in children:
        body += b"\0" * ((4 - (6 + len(body)) % 4) % 4) + child
    length = len(value) // 2 if text else len(value)
    return struct.pack("<HHH", 6 + len(body), length, 1 if text else 0) + body
def string(key, value):
    return block(key, (value + "\0").encode("utf-16-le"), True)
table = block("040904B0", text=True, children=[string("CompanyName", "Example"),
        string("ProductName", "App"), string("ProductVersion", "1.2.3.4")])
root = block("VS_VERSION_INFO", b"\0" * 52, children=[block("StringFileInfo", text=True, children=[table])])
open(sys.argv[1], "wb").write(root)
PYTHON

status=0
for target in attached_archive path_spec version_resource; do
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
