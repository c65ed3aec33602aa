#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows x64 programs and DLLs with mingw-w64 into
# build-win64/ (every program and DLL in build-win64/bin/), installing the
# Debian packages it needs first. Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --windows
# Libraries Debian ships for the build machine only, compiled from Debian's source.
kissfft=$(bash scripts/debian-source.sh kissfft 131.1.0-4.1~deb12u1)
sndfile=$(bash scripts/debian-source.sh libsndfile 1.2.0-1+deb12u1)
xiph=$(bash scripts/cross-build-xiph.sh)
cmake --preset windows -DKESTRANE_KISSFFT_SOURCE="$kissfft" -DKESTRANE_SNDFILE_SOURCE="$sndfile" \
  -DKESTRANE_XIPH_PREFIX="$xiph" "$@" >/dev/null
cmake --build --preset windows -j "$(nproc)"
cmake --build --preset windows --target msi
