#!/bin/sh
# Measures the launcher against its baselines and writes docs/benchmarks.md:
# time to the main module's run_code, clean-up, the cached mode's warm and
# cold starts, start-up and what the hidden window costs of it, start-up
# among stale unpack folders, memory while unpacking, packing, and the
# executable's size and imports.
#
#   sh scripts/bench.sh [--runs N] [--keep] [--packing-only | --only SECTIONS]
#
# --runs N          runs of each variant (default 10; 5 for a quicker look)
# --keep            keep the generated applications and executables in build/bench/work
# --packing-only    only pack, tar and exe on the host; rewrites only the
#                   section of docs/benchmarks.md on making an executable
# --only SECTIONS   only these sections, comma-separated, of: unpack (time to
#                   run_code and clean-up), cached, startup (with the hidden
#                   window's cost), sweep, memory, packing; prints their rows
#                   and leaves docs/benchmarks.md as it is
#
# Everything is built in build/bench (its own Windows build, packing tool and
# Wine prefix), apart from the tests' folders, so that a test run elsewhere
# does not share the Wine server with the measurements.
set -eu
ONEFILE_BUILD_DIR=${ONEFILE_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build/bench}
export ONEFILE_BUILD_DIR
. "$(dirname "$0")/common.sh"
sh "$ROOT/scripts/setup.sh"
WINE=$(find_wine)

echo "== Building the packing tool (release) and the Windows programs"
build_pack_tool_and_windows

command="sh scripts/bench.sh"
if [ $# -gt 0 ]; then command="$command $*"; fi
python3 "$ROOT/bench/bench.py" --root "$ROOT" --build "$BUILD" --wine "$WINE" \
  --command "$command" "$@"
