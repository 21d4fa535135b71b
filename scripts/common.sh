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

jobs() { nproc 2>/dev/null || echo 2; }
