#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for SECONDS (default 60) from the
# seed corpus in tests/fuzz/corpus/. New inputs go to build-fuzz/corpus/, a
# finding to build-fuzz/ as crash-*, leak-*, timeout-* (an input that ran
# longer than the limit below) or oom-* with the target's message.
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

bash scripts/install-deps.sh --fuzz
cmake --preset fuzz >/dev/null
targets=(hex_text tool_arguments sim_controller library_transactions shared_store event_journal)
# No input of any target needs more than a fraction of a second: one that
# runs this long hangs. Memory likewise.
input_seconds=10
rss_limit_mb=2048
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

for target in "${targets[@]}"; do
  echo "== fuzz_$target, ${seconds} s" >&2
  mkdir -p "build-fuzz/corpus/$target"
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "build-fuzz/bin/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -timeout="$input_seconds" -rss_limit_mb="$rss_limit_mb" \
    -artifact_prefix="build-fuzz/" "build-fuzz/corpus/$target" "tests/fuzz/corpus/$target" 2>&1 |
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY|(crash|leak|timeout|oom)-|Done " >&2 || true
  # The pipe hides the fuzzer's own status: a finding leaves a file behind.
  findings=$(shopt -s nullglob; echo build-fuzz/{crash,leak,timeout,oom}-*)
  if [[ -n $findings ]]; then
    echo "fuzz_$target found a fault: $findings" >&2
    exit 1
  fi
done
