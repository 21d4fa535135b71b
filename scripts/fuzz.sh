#!/bin/sh
# Runs every fuzz target for a bounded time: scripts/fuzz.sh [seconds per target]
set -eu
. "$(dirname "$0")/common.sh"
sh "$ROOT/scripts/setup.sh"
seconds=${1:-60}
status=0
sh "$ROOT/fuzz/launcher/run.sh" "$seconds" || status=1
bash "$ROOT/fuzz/pack/run.sh" "$seconds" || status=1
exit $status
