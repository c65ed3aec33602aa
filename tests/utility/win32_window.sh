#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real Kestrane_Gsensor_Utility.exe under Wine on the X display: its window
# opens, Escape ends it, and the process exits. Prints the time from process
# start to window shown. Usage: win32_window.sh EMULATOR PROGRAM
set -euo pipefail
emulator=$1 program=$2

start=$(date +%s%N)
"$emulator" "$program" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kestrane_Gsensor_Utility$' | head -1)
shown=$(date +%s%N)
echo "window shown $(( (shown - start) / 1000000 )) ms after the process started"

# Without a window manager keys reach a Wine window only once it has the
# focus; a busy machine may need a second try.
for _ in $(seq 20); do
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key Escape
  for _ in $(seq 5); do
    if ! kill -0 $pid 2>/dev/null; then
      wait $pid || true
      echo "ended by Escape"
      exit 0
    fi
    sleep 0.1
  done
done
echo "still running 10 s after the first Escape" >&2
exit 1
