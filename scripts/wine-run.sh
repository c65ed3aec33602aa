#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one Windows program of the build under Wine: wine-run.sh PROGRAM.exe [ARGS...];
# a Linux program (a benchmark that starts Windows programs) runs as it is, in
# the same Wine profile and display.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
if [[ $1 == *.exe ]]; then
  "$wine" "$@"
else
  "$@"
fi
