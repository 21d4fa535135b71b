#!/bin/sh
# Builds everything and runs every test: the host unit tests under the address
# and undefined-behaviour sanitizers, the clean-up race under the thread
# sanitizer, the packing tool's tests, and the end-to-end tests of the real
# launcher under Wine.
set -eu
. "$(dirname "$0")/common.sh"
sh "$ROOT/scripts/setup.sh"
WINE=$(find_wine)

echo "== Host build (address and undefined-behaviour sanitizers)"
cmake -S "$ROOT" -B "$BUILD/host" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DONEFILE_SANITIZER=address -DONEFILE_PACK_TESTS=ON -DONEFILE_WIN_BUILD_DIR="$BUILD/win" \
  -DONEFILE_WINE="$WINE" -DONEFILE_WINEPREFIX="$WINEPREFIX" >/dev/null
cmake --build "$BUILD/host" --target onefile-pack

echo "== Windows build"
cmake -S "$ROOT" -B "$BUILD/win" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DONEFILE_PACK_TOOL="$BUILD/host/tools/pack/onefile-pack" >/dev/null
cmake --build "$BUILD/win"
cmake --build "$BUILD/host"

echo "== Host tests and end-to-end tests"
(cd "$BUILD/host" && ctest --output-on-failure -j "$(cpu_count)")

echo "== The clean-up races under the thread sanitizer"
cmake -S "$ROOT" -B "$BUILD/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DONEFILE_SANITIZER=thread -DONEFILE_PACK_TESTS=OFF >/dev/null
cmake --build "$BUILD/tsan" --target onefile_unit_tests
TSAN_OPTIONS=halt_on_error=1 "$BUILD/tsan/onefile_unit_tests" \
  --gtest_filter='SupervisionTest.*' --gtest_repeat=5 --gtest_brief=1
# Each of these runs a hundred interleavings of its own.
TSAN_OPTIONS=halt_on_error=1 "$BUILD/tsan/onefile_unit_tests" \
  --gtest_filter='StopTest.*' --gtest_brief=1

echo "== All tests passed"
