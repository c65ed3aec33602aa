# SPDX-License-Identifier: MIT
# Sourced by the scripts that run Windows programs: one Wine profile in
# build-win64/, an Xvfb display for anything that opens a window, and Wine's
# background services started detached, so that ctest does not wait on the
# output handles they would otherwise inherit. Everything stops on exit.
export WINEPREFIX="$PWD/build-win64/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installers; a crashing program fails instead of waiting in winedbg.
export WINEDLLOVERRIDES="mscoree,mshtml=,winedbg.exe=d"
wine=/usr/lib/wine/wine64

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
wine_env_cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap wine_env_cleanup EXIT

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
