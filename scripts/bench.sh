#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks in Release, for Linux and for Windows (run under
# Wine), runs them all and writes docs/benchmarks.md from what they measured
# (scripts/bench.py; its --only runs some again and keeps the rest).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
bash scripts/build-windows.sh -DKESTRANE_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release \
  -DKESTRANE_BENCHMARK_SOURCE="$(bash scripts/debian-source.sh benchmark 1.7.1-1)"
# Back to the configuration the tests use, whatever the runs do.
trap 'bash scripts/build-windows.sh -DKESTRANE_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null' EXIT
/usr/bin/python3 scripts/bench.py "$@"
