#!/usr/bin/env bash
# Runs the Utility on the simulated sensor under Xvfb and saves a picture of
# its window (default docs/utility.png).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/utility.png}

bash scripts/install-deps.sh --gui
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target Kestrane_Gsensor_Utility >/dev/null

mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  KESTRANE_PORT_DRIVER=sim KESTRANE_SIM_TIMING=bus build/bin/Kestrane_Gsensor_Utility &
  pid=$!
  sleep 2
  # Qt also makes an unmapped leader window of the same name: take the largest.
  geometry=$(xwininfo -root -tree | grep "\"Kestrane_Gsensor_Utility\"" |
    grep -oE "[0-9]+x[0-9]+\+[0-9]+\+[0-9]+ " | sort -t x -k1,1nr | head -1)
  import -window root -crop "$geometry" +repage "$1"
  kill $pid
' _ "$out"
echo "$out"
