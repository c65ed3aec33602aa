#!/bin/sh
# SPDX-License-Identifier: MIT
# Ctrl-C under Wine, sent as Windows users press it: a SIGINT from Linux
# arrives in the program as CTRL_C_EVENT (a program inside Wine cannot raise
# one). An endless capture and a recorder end at once, whole: exit 0, every
# line written, the summary said, the recorder's files finished.
set -u
wine=$1
tool=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "ctrl-c: $*" >&2; exit 1; }

# Runs the tool in the background until `ready` holds, then interrupts it.
interrupt_when() {
  ready=$1
  shift
  "$wine" "$tool" "$@" >"$dir/out" 2>"$dir/err" &
  pid=$!
  tries=0
  until eval "$ready"; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { kill -KILL "$pid"; fail "never ready ($*): $(cat "$dir/err")"; }
    sleep 0.1
  done
  kill -INT "$pid"
  wait "$pid"
  code=$?
}

interrupt_when '[ "$(wc -l <"$dir/out")" -ge 20 ]' capture --rate 100 --count 0
[ "$code" -eq 0 ] || fail "capture exited $code: $(cat "$dir/err")"
grep -q 'capture: [0-9]* samples at 100 Hz' "$dir/err" || fail "no summary: $(cat "$dir/err")"

mkdir "$dir/files"
interrupt_when '[ -n "$(ls -A "$dir/files")" ]' record --rate 100 --count 0 --dir "$(winepath -w "$dir/files" 2>/dev/null)"
[ "$code" -eq 0 ] || fail "record exited $code: $(cat "$dir/err")"
! ls -a "$dir/files" | grep -q '\.part$' || fail "a file left unfinished: $(ls -a "$dir/files")"
ls "$dir/files" | grep -q '\.csv$' || fail "no finished file: $(ls -a "$dir/files")"
