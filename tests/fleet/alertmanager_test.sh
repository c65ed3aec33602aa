#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# docs/fleet/alertmanager.yml as Debian's amtool reads it: valid, and every
# alert of kestrane-gsensor.rules.yml routed by its severity, critical ones
# to the pager and warnings by mail. Run in docs/fleet/; exit 77 without amtool.
set -euo pipefail
command -v amtool >/dev/null || { echo "amtool is not installed: scripts/install-deps.sh --fleet" >&2; exit 77; }
amtool check-config alertmanager.yml
declare -A receiver=([critical]=gsensor-pager [warning]=gsensor-mail)
# Each alert's name, then the severity among its labels.
alerts=$(awk '/- alert:/ {name = $3} /severity:/ && name != "" {print name, $2; name = ""}' kestrane-gsensor.rules.yml)
[[ -n $alerts ]] || { echo "no alerts found in kestrane-gsensor.rules.yml" >&2; exit 1; }
while read -r name severity; do
  expected=${receiver[$severity]:?"$name: no receiver for severity $severity"}
  amtool config routes test --config.file=alertmanager.yml --verify.receivers="$expected" \
    alertname="$name" severity="$severity" instance=a:1 2>/dev/null >/dev/null ||
    { echo "$name ($severity) does not reach $expected" >&2; exit 1; }
  echo "$name ($severity): $expected"
done <<<"$alerts"
