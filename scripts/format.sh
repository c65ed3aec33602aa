#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Formats every C and C++ file of the project with .clang-format.
#   bash scripts/format.sh           rewrite the files
#   bash scripts/format.sh --check   change nothing; fail and list what is off
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || bash scripts/install-deps.sh --lint
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [[ "${1:-}" == "--check" ]]; then
  clang-format --dry-run --Werror "${files[@]}" || {
    echo "format.sh: the files above are not formatted; run: bash scripts/format.sh" >&2
    exit 1
  }
else
  clang-format -i "${files[@]}"
fi
