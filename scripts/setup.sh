#!/bin/sh
# Installs what building and testing need, where it is missing, and makes the
# project's own Wine prefix.
set -eu
. "$(dirname "$0")/common.sh"

packages="cmake ninja-build g++ clang libgtest-dev python3
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
  osslsigncode openssl"
missing=""
for package in $packages; do
  if ! dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $package"
  fi
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  sudo_command=""
  if [ "$(id -u)" != 0 ]; then sudo_command=sudo; fi
  $sudo_command apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_command apt-get install -y -qq \
    --no-install-recommends $missing
fi

WINE=$(find_wine)
if [ -z "$WINE" ]; then
  echo "setup: no wine64 launcher found after installing wine64" >&2
  exit 1
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot -i >/dev/null 2>&1 || true
  "$(dirname "$WINE")/wineserver" -w 2>/dev/null || true
fi
# Windows exist without a display only with the null display driver: the
# launcher's hidden window, which hears of the end of a session, is then made
# as on a desktop. The server reads the setting when it starts.
if ! grep -q '"Graphics"="null"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  "$(dirname "$WINE")/wineserver" -k 2>/dev/null || true
  "$(dirname "$WINE")/wineserver" -w 2>/dev/null || true
fi
