#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one Windows program of the build under Wine: wine-run.sh PROGRAM.exe [ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
"$wine" "$@"
