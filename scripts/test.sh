#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test; builds and checks the
# Debian packages; then builds and runs the tests once more under
# AddressSanitizer and UndefinedBehaviorSanitizer; then cross-builds for
# Windows x64 and runs the Windows tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --fleet
jobs=$(nproc)

# One preset each for configure, build and test: the flags live in CMakePresets.json.
run_suite() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

echo "== tests" >&2
run_suite linux
echo "== the tool without the Utility" >&2
cmake --preset tool-only >/dev/null
cmake --build --preset tool-only -j "$jobs"
echo "== formatting and static analysis" >&2
bash scripts/lint.sh
echo "== Debian packages: build, lintian, installed into a scratch root" >&2
bash scripts/package.sh
bash scripts/check-packages.sh
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer" >&2
run_suite sanitize
echo "== fuzz targets, 20 s each from the seed corpus" >&2
bash scripts/fuzz.sh 20
echo "== Windows x64: cross build, tests under Wine" >&2
bash scripts/build-windows.sh
bash scripts/wine-tests.sh
