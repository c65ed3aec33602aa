#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Windows build's tests (build-win64/) under Wine. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
# A window left open by a failing test must not hold up the run.
ctest --preset windows -j "$(nproc)" "$@"
