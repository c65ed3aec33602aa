#!/usr/bin/env bash
# Runs the Windows build's tests (build-win64/) under Wine. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
ctest --test-dir build-win64 -j "$(nproc)" --output-on-failure "$@"
