#!/bin/sh
# Builds the launcher with the demo application attached (build/win/demo/vorel.exe)
# and runs it under Wine with the arguments given, or with a few of its own.
set -eu
. "$(dirname "$0")/common.sh"
sh "$ROOT/scripts/setup.sh"

build_pack_tool_and_windows --target vorel

if [ $# -eq 0 ]; then set -- hello "big world" --exit 5; fi
echo
echo "== Running build/win/demo/vorel.exe $*"
status=0
"$(find_wine)" "$BUILD/win/demo/vorel.exe" "$@" || status=$?
echo "== The launcher ended with exit code $status"
