#!/bin/sh
# The installed tree on its own: installs the Windows build into a fresh
# prefix, builds a user project outside the repository against it with
# find_package(Onefile), runs the executable made under Wine, and checks the
# release archives CPack makes.
#   installed_tree_test.sh <windows build> <source> <wine> <work folder>
set -eu
win_build=$1
source=$2
wine=$3
work=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$win_build" --prefix "$prefix" >/dev/null
for file in bin/onefile-pack bin/onefile-pack.exe bin/onefile-launcher.exe \
            bin/onefile-launcher-cached.exe include/onefile_main_module.h \
            lib/cmake/Onefile/OnefileConfig.cmake \
            lib/cmake/Onefile/OnefileConfigVersion.cmake \
            lib/cmake/Onefile/mingw-w64-x86_64.cmake; do
  [ -f "$prefix/$file" ] || fail "the installed tree lacks $file"
done

# The project is copied out of the repository: nothing of it is reachable.
cp -r "$source/tests/pack_exe/user_project" "$work/project"
cmake -S "$work/project" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Onefile/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; exit 1; }
exe="$work/build/Hello.exe"
[ -f "$exe" ] || { echo "FAIL: no Hello.exe"; exit 1; }

windows() { echo "Z:$1" | tr '/' '\\'; }
mkdir -p "$work/temp"
"$wine" "$win_build/tests/e2e/onefile-run.exe" "$(windows "$work/result")" \
  "$(windows "$work/temp")" "$(windows "$exe")" "$(windows "$work/said.txt")" \
  two >/dev/null 2>&1 || true
grep -qx "exit_code=7" "$work/result" ||
  fail "Hello.exe ended with $(cat "$work/result" 2>/dev/null || echo nothing)"
[ "$(cat "$work/said.txt" 2>/dev/null)" = "hello from an installed package|3" ] ||
  fail "Hello.exe wrote '$(cat "$work/said.txt" 2>/dev/null)'"
[ -z "$(ls -A "$work/temp")" ] || fail "the unpacked folder was left"
"$prefix/bin/onefile-pack" verify "$exe" | grep -q "^OK: 2 files" ||
  fail "onefile-pack verify does not accept Hello.exe"
strings -el "$exe" | grep -qx "User Ltd" || fail "Hello.exe lacks its company"
strings -el "$exe" | grep -qx "Hello" || fail "Hello.exe lacks its product"

# The release archives hold the same tree under one top folder.
(cd "$win_build" && cpack -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
for archive in "$work/package/onefile-1.0.0.tar.gz" "$work/package/onefile-1.0.0.zip"; do
  [ -f "$archive" ] || { fail "no $archive"; continue; }
  listing=$(python3 -c 'import sys, tarfile, zipfile
path = sys.argv[1]
names = (zipfile.ZipFile(path).namelist() if path.endswith(".zip")
         else tarfile.open(path).getnames())
print("\n".join(names))' "$archive")
  for file in bin/onefile-pack bin/onefile-pack.exe bin/onefile-launcher.exe \
              bin/onefile-launcher-cached.exe include/onefile_main_module.h \
              lib/cmake/Onefile/OnefileConfig.cmake; do
    echo "$listing" | grep -qx "onefile-1.0.0/$file" ||
      fail "$(basename "$archive") lacks $file"
  done
done

if [ $failed = 0 ]; then echo "OK: the installed tree builds and runs a user project"; fi
exit $failed
