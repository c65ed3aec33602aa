#!/usr/bin/env bash
# Runs the Windows build's tests (build-win64/) under Wine. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
# A window left open by a failing test must not hold up the run.
ctest --test-dir build-win64 -j "$(nproc)" --timeout 120 --output-on-failure "$@"
