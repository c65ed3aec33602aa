#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for SECONDS (default 60) from the
# seed corpus in tests/fuzz/corpus/. New inputs go to build-fuzz/corpus/, a
# finding to build-fuzz/ as crash-* with the target's message.
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

bash scripts/install-deps.sh --fuzz
cmake --preset fuzz >/dev/null
targets=(hex_text tool_arguments sim_controller library_transactions)
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

for target in "${targets[@]}"; do
  echo "== fuzz_$target, ${seconds} s" >&2
  mkdir -p "build-fuzz/corpus/$target"
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "build-fuzz/bin/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/" "build-fuzz/corpus/$target" "tests/fuzz/corpus/$target" 2>&1 |
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY|crash-|Done " >&2 || true
  # The pipe hides the fuzzer's own status: a finding leaves a crash file behind.
  if compgen -G "build-fuzz/crash-*" >/dev/null || compgen -G "build-fuzz/leak-*" >/dev/null; then
    echo "fuzz_$target found a fault: $(ls build-fuzz/crash-* build-fuzz/leak-* 2>/dev/null)" >&2
    exit 1
  fi
done
