#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds and runs
# them once more under AddressSanitizer and UndefinedBehaviorSanitizer; then
# cross-builds for Windows x64 and runs the Windows tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DKESTRANE_BUILD_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

echo "== tests" >&2
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer" >&2
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DKESTRANE_SANITIZE=ON
echo "== fuzz targets, 20 s each from the seed corpus" >&2
bash scripts/fuzz.sh 20
echo "== Windows x64: cross build, tests under Wine" >&2
bash scripts/build-windows.sh
bash scripts/wine-tests.sh
