#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checks a machine can make of the code: formatting (.clang-format) and
# static analysis (.clang-tidy, warnings are errors) of the project's own
# Linux sources, on the compile commands of the linux preset's build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --lint
bash scripts/format.sh --check

[[ -f build/compile_commands.json ]] || { cmake --preset linux >/dev/null && cmake --build --preset linux; }
# Windows-only files are compiled by the cross build, whose commands clang-tidy does not get.
mapfile -t sources < <(git ls-files 'DLL_source/*.cpp' 'PortDriver/*.cpp' 'Registers/*.cpp' 'Tools/*.cpp' \
  'Utility/*.cpp' | grep -v -e '_windows\.cpp$' -e '^Utility/win32/')
printf '%s\n' "${sources[@]}" | xargs -n 4 -P "$(nproc)" clang-tidy -p build --quiet \
  2> >(grep -v -E '^[0-9]+ warnings? generated\.$' >&2)
