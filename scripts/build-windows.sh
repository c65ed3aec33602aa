#!/usr/bin/env bash
# Cross-builds the Windows x64 programs and DLLs with mingw-w64 into
# build-win64/ (every program and DLL in build-win64/bin/), installing the
# Debian packages it needs first. Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --windows
cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRANE_BUILD_TESTS=ON "$@" >/dev/null
cmake --build build-win64 -j "$(nproc)"
