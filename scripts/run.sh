#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and starts the register inspector on the
# simulated sensor. Without a display it shows a register dump and a few live
# axis samples through the command-line tool instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build build --target Kestrane_Gsensor_Utility kestrane-gsensor inpoutx64 >/dev/null

export KESTRANE_PORT_DRIVER=${KESTRANE_PORT_DRIVER:-sim}
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec build/bin/Kestrane_Gsensor_Utility
fi

echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): showing the sensor with kestrane-gsensor instead." >&2
build/bin/kestrane-gsensor info
echo
build/bin/kestrane-gsensor dump
echo
build/bin/kestrane-gsensor watch --count 10 --units g
