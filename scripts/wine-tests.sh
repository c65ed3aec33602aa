#!/usr/bin/env bash
# Runs the Windows build's tests (build-win64/) under Wine: one Wine profile
# for the run, its background services started detached so that ctest does
# not wait on them, and an Xvfb display for anything that opens a window.
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEPREFIX="$PWD/build-win64/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installers; a crashing test fails instead of waiting in winedbg.
export WINEDLLOVERRIDES="mscoree,mshtml=,winedbg.exe=d"
wine=/usr/lib/wine/wine64

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
if [[ ! -d "$WINEPREFIX/drive_c" ]]; then
  "$wine" wineboot --init </dev/null >/dev/null 2>&1
  # Debian's Wine does not find its own fonts; "MS Shell Dlg" needs Tahoma.
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  # No window manager: Wine draws the frames itself.
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
fi
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

ctest --test-dir build-win64 -j "$(nproc)" --output-on-failure "$@"
