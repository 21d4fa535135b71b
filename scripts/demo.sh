#!/bin/sh
# Builds the launcher with the demo application attached (build/win/demo/vorel.exe)
# and runs it under Wine with the arguments given, or with a few of its own.
set -eu
. "$(dirname "$0")/common.sh"
sh "$ROOT/scripts/setup.sh"

cmake -S "$ROOT/tools/pack" -B "$BUILD/pack" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DONEFILE_PACK_TESTS=OFF >/dev/null
cmake --build "$BUILD/pack" --target onefile-pack
cmake -S "$ROOT" -B "$BUILD/win" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DONEFILE_PACK_TOOL="$BUILD/pack/onefile-pack" >/dev/null
cmake --build "$BUILD/win" --target vorel

if [ $# -eq 0 ]; then set -- hello "big world" --exit 5; fi
echo
echo "== Running build/win/demo/vorel.exe $*"
status=0
"$(find_wine)" "$BUILD/win/demo/vorel.exe" "$@" || status=$?
echo "== The launcher ended with exit code $status"
