#!/bin/sh
# SPDX-License-Identifier: MIT
# The status line of long jobs: shown where standard error is a terminal (a
# pseudo-terminal of script(1)), written over itself and cleared before the
# summary; not a byte of it where standard error is a file.
set -eu
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "progress: $*" >&2; exit 1; }

script -qec "'$tool' record --rate 100 --seconds 2.5 --dir '$dir' --rotate-seconds 1" "$dir/typescript" \
  >/dev/null </dev/null
said=$(tr '\r' '\n' <"$dir/typescript")
echo "$said" | grep -q '^[0-9]* samples, 0 lost, [0-9]* files, [12] s' || fail "no status line on a terminal: $said"
echo "$said" | grep -q 'record: 250 samples at 100 Hz' || fail "no summary: $said"

mkdir "$dir/quiet"
"$tool" record --rate 100 --seconds 1.5 --dir "$dir/quiet" 2>"$dir/err"
! grep -q "$(printf '\r')" "$dir/err" || fail "a status line where standard error is a file: $(cat "$dir/err")"
"$tool" --format csv capture --rate 100 --seconds 1.5 --output "$dir/samples.csv" 2>"$dir/err"
! grep -q "$(printf '\r')" "$dir/err" || fail "a status line where standard error is a file: $(cat "$dir/err")"
