#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks in Release and runs them on both simulated timings.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"

export KESTRANE_PORT_DRIVER=sim KESTRANE_SIM_FAULT=none KESTRANE_SIM_DEVICE=private
repeat=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
for timing in instant bus; do
  echo "== library, KESTRANE_SIM_TIMING=$timing"
  KESTRANE_SIM_TIMING=$timing build-bench/bin/library_bench "${repeat[@]}"
done
# The shared sensor adds a lock and a copy of its state to every transaction.
echo "== library, KESTRANE_SIM_TIMING=instant, KESTRANE_SIM_DEVICE=shared:bench"
KESTRANE_SIM_TIMING=instant KESTRANE_SIM_DEVICE=shared:bench build-bench/bin/library_bench "${repeat[@]}"
echo "== Python package: Gsensor.read against a bare ctypes call, KESTRANE_SIM_TIMING=instant"
for device in private shared:bench; do
  PYTHONPATH=build-bench/python/unpacked LD_LIBRARY_PATH=build-bench/lib KESTRANE_SIM_TIMING=instant \
    KESTRANE_SIM_DEVICE=$device /usr/bin/python3 bench/python_bench.py
done
echo "== a register read through kestrane-gsensord beside the direct one (instant: the spinning wait, for the overhead)"
KESTRANE_SIM_TIMING=bus build-bench/bin/daemon_bench --benchmark_filter=RegisterRead "${repeat[@]}"
KESTRANE_SIM_TIMING=instant KESTRANE_BUSY_WAIT=1 build-bench/bin/daemon_bench --benchmark_filter=RegisterRead \
  "${repeat[@]}"
echo "== kestrane-gsensord: clients capturing at 800 Hz, KESTRANE_SIM_TIMING=bus, 10 s each"
build-bench/bin/daemon_bench --benchmark_filter=ClientsAt800Hz
echo "== the library's sleep: how late it wakes"
build-bench/bin/wake_bench
echo "== kestrane-gsensor watch --interval 0, KESTRANE_SIM_TIMING=bus"
KESTRANE_SIM_TIMING=bus build-bench/bin/tool_bench "${repeat[@]}"
echo "== kestrane-gsensor capture, a minute each, KESTRANE_SIM_TIMING=bus, counter motion"
build-bench/bin/capture_bench
echo "== Kestrane_Gsensor_Utility, KESTRANE_SIM_TIMING=bus"
QT_QPA_PLATFORM=offscreen KESTRANE_SIM_TIMING=bus build-bench/bin/utility_bench "${repeat[@]}"

echo "== library under Wine (Windows x64 build), KESTRANE_SIM_TIMING=instant"
bash scripts/build-windows.sh -DKESTRANE_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release \
  -DKESTRANE_BENCHMARK_SOURCE="$(bash scripts/debian-source.sh benchmark 1.7.1-1)"
KESTRANE_SIM_TIMING=instant bash scripts/wine-run.sh build-win64/bin/library_bench.exe
echo "== library under Wine, KESTRANE_SIM_TIMING=instant, KESTRANE_SIM_DEVICE=shared:bench"
KESTRANE_SIM_TIMING=instant KESTRANE_SIM_DEVICE=shared:bench bash scripts/wine-run.sh build-win64/bin/library_bench.exe
echo "== library under Wine, KESTRANE_SIM_TIMING=instant, taking the global SMBus mutex (KESTRANE_SMBUS_MUTEX=on)"
KESTRANE_SIM_TIMING=instant KESTRANE_SMBUS_MUTEX=on bash scripts/wine-run.sh build-win64/bin/library_bench.exe
echo "== the library's sleep under Wine: how late it wakes"
bash scripts/wine-run.sh build-win64/bin/wake_bench.exe
# Back to the configuration the tests use.
bash scripts/build-windows.sh -DKESTRANE_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
