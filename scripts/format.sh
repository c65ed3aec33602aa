#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Formats every C and C++ file of the project with .clang-format, and every
# Python file with black at the line length of the C++ (.python-style).
#   bash scripts/format.sh           rewrite the files
#   bash scripts/format.sh --check   change nothing; fail and list what is off
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null && command -v black >/dev/null || bash scripts/install-deps.sh --lint
source scripts/python-style.sh
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
mapfile -t python < <(git ls-files '*.py')
if [[ "${1:-}" == "--check" ]]; then
  { clang-format --dry-run --Werror "${files[@]}" && black --quiet --check "${black_options[@]}" "${python[@]}"; } || {
    echo "format.sh: the files above are not formatted; run: bash scripts/format.sh" >&2
    exit 1
  }
else
  clang-format -i "${files[@]}"
  black --quiet "${black_options[@]}" "${python[@]}"
fi
