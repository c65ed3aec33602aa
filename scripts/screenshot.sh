#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Pictures of the register inspector on the simulated sensor: the Qt dialog
# under Xvfb (docs/utility.png) and the Win32 dialog under Wine
# (docs/utility-windows.png), and their Live View windows, opened with Ctrl+L,
# on a part swaying at 3 Hz (docs/live-view.png, docs/live-view-windows.png).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --gui --windows
cmake --preset linux >/dev/null
cmake --build build --target Kestrane_Gsensor_Utility >/dev/null
bash scripts/build-windows.sh >/dev/null

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  KESTRANE_PORT_DRIVER=sim KESTRANE_SIM_TIMING=bus KESTRANE_SIM_DEVICE=private build/bin/Kestrane_Gsensor_Utility &
  pid=$!
  sleep 2
  # Qt also makes an unmapped leader window of the same name: take the largest.
  geometry=$(xwininfo -root -tree | grep "\"Kestrane_Gsensor_Utility\"" |
    grep -oE "[0-9]+x[0-9]+\+[0-9]+\+[0-9]+ " | sort -t x -k1,1nr | head -1)
  import -window root -crop "$geometry" +repage docs/utility.png
  kill $pid
'
echo docs/utility.png

# The live view, a few seconds after it opened with Ctrl+L: a run of its
# own, on a swaying part.
live_view_picture() {
  local picture=$1
  shift
  KESTRANE_SIM_TIMING=bus KESTRANE_SIM_DEVICE=private KESTRANE_SIM_MOTION=sine:3:0.4 "$@" &
  local pid=$!
  local main live
  main=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kestrane_Gsensor_Utility$' | head -1)
  xdotool windowfocus --sync "$main" key ctrl+l
  live=$(timeout 30 xdotool search --sync --onlyvisible --name '^Live View - ' | head -1)
  sleep 8
  eval "$(xdotool getwindowgeometry --shell "$live")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$picture"
  kill $pid
  echo "$picture"
}
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$(declare -f live_view_picture)
  KESTRANE_PORT_DRIVER=sim live_view_picture docs/live-view.png build/bin/Kestrane_Gsensor_Utility"

# The Win32 dialog draws its own frame under Wine (no window manager): the
# window's own geometry includes it.
(
  source scripts/wine-env.sh
  KESTRANE_SIM_TIMING=bus KESTRANE_SIM_DEVICE=private "$wine" build-win64/bin/Kestrane_Gsensor_Utility.exe &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kestrane_Gsensor_Utility$' | head -1)
  sleep 1  # a few axis ticks
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage docs/utility-windows.png
  kill $pid
)
echo docs/utility-windows.png

(
  source scripts/wine-env.sh
  live_view_picture docs/live-view-windows.png "$wine" build-win64/bin/Kestrane_Gsensor_Utility.exe
)
