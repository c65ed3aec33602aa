#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows x64 programs and DLLs with mingw-w64 into
# build-win64/ (every program and DLL in build-win64/bin/), installing the
# Debian packages it needs first. Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --windows
cmake --preset windows "$@" >/dev/null
cmake --build --preset windows -j "$(nproc)"
