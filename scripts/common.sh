# Shared by the scripts: where things are, and the Wine environment.
# Sourced, not run.
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ONEFILE_BUILD_DIR:-$ROOT/build}
export WINEPREFIX="$BUILD/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

# Debian's wine64 puts its launcher in Wine's own library folder.
find_wine() {
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)" \
                   "$(command -v wine 2>/dev/null)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
      echo "$candidate"
      return 0
    fi
  done
  if command -v dpkg >/dev/null 2>&1; then
    dpkg -L wine64 2>/dev/null | grep '/wine64$' | head -n 1
  fi
}

cpu_count() { nproc 2>/dev/null || echo 2; }

# A release build of the packing tool in $BUILD/pack, and the Windows build in
# $BUILD/win that packs with it; extra arguments go to the Windows build.
build_pack_tool_and_windows() {
  cmake -S "$ROOT/tools/pack" -B "$BUILD/pack" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DONEFILE_PACK_TESTS=OFF >/dev/null
  cmake --build "$BUILD/pack" --target onefile-pack
  cmake -S "$ROOT" -B "$BUILD/win" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DONEFILE_PACK_TOOL="$BUILD/pack/onefile-pack" >/dev/null
  cmake --build "$BUILD/win" "$@"
}
