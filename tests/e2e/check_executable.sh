#!/bin/sh
# Checks a built launcher: a 64-bit GUI-subsystem executable that imports only
# DLLs every Windows has, carrying its manifest, version resource, icon and
# attached archive.
#   check_executable.sh <objdump> <launcher.exe> <archive resource id>
#                       [company product version original-filename]
set -u
objdump=$1
exe=$2
archive_id=$3
company=${4:-Omsery}
product=${5:-vorel}
version=${6:-2.2.2.0}
original=${7:-vorel.exe}
failed=0
fail() { echo "FAIL: $*"; failed=1; }

headers=$("$objdump" -p "$exe") || { echo "FAIL: cannot read $exe"; exit 1; }
printf '%s\n' "$headers" | grep -q 'Magic[[:space:]]*020b' || fail "not a PE32+ image"
printf '%s\n' "$headers" | grep -q 'Subsystem[[:space:]]*00000002' || fail "not the GUI subsystem"
printf '%s\n' "$headers" | grep -q 'FileAlignment[[:space:]]*00001000' || fail "file alignment is not 4096"

for dll in $(printf '%s\n' "$headers" | sed -n 's/.*DLL Name: //p'); do
  case $(echo "$dll" | tr 'A-Z' 'a-z') in
    kernel32.dll|msvcrt.dll|shell32.dll|advapi32.dll|user32.dll) ;;
    *) fail "imports $dll, which not every Windows has" ;;
  esac
done

# Resource types at the top of the resource directory: 3 icon, 0xa RCDATA,
# 0xe icon group, 0x10 version, 0x18 manifest; and the archive's id.
types=$(printf '%s\n' "$headers" | sed -n '/Resource Directory section/,$p' | grep -E '^0[0-9a-f]{2}   Entry: ID:' | sed 's/.*ID: 0x0*\([0-9a-f]*\),.*/\1/')
for type in 3 a e 10 18; do
  echo "$types" | grep -qx "$type" || fail "no resource of type 0x$type"
done
archive_entry=$(printf 'Entry: ID: 0x%06x' "$archive_id")
printf '%s\n' "$headers" | sed -n '/Resource Directory section/,$p' | grep -q "$archive_entry" ||
  fail "no resource with the archive's id $archive_id"

strings_utf16=$(strings -el "$exe")
for value in CompanyName "$company" ProductName "$product" FileVersion ProductVersion \
             "$version" OriginalFilename "$original"; do
  printf '%s\n' "$strings_utf16" | grep -qx "$value" || fail "version resource lacks $value"
done
# The code carries the same identity (for the {COMPANY}, {PRODUCT} and
# {VERSION} placeholders): each text appears once more outside the resource.
for value in "$company" "$product" "$version"; do
  count=$(printf '%s\n' "$strings_utf16" | grep -cx "$value")
  [ "$count" -ge 2 ] || fail "the code does not carry $value"
done
manifest=$(strings "$exe")
for value in 'level="asInvoker"' 'longPathAware' 'Microsoft.Windows.Common-Controls' \
             'version="6.0.0.0"' e2011457-1546-43c5-a5fe-008deee3d3f0 \
             35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
             1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  printf '%s\n' "$manifest" | grep -q -- "$value" || fail "manifest lacks $value"
done

if [ $failed = 0 ]; then echo "OK: $exe"; fi
exit $failed
