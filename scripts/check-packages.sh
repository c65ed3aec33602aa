#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian packages in build-package/: lintian finds no error or
# warning (kept ones are overridden, with their reason, in the packages), the
# files land where the Filesystem Hierarchy Standard puts them, the tool runs
# from a scratch root and loads the driver installed there, the desktop entry
# validates, the man pages render without warnings and name every command and
# option, and the bash completion offers what the tool takes.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "check-packages: $*" >&2; exit 1; }
debs=(build-package/*.deb)
[[ -e ${debs[0]} ]] || fail "no packages in build-package/; run scripts/package.sh"

echo "-- lintian" >&2
lintian --fail-on error,warning "${debs[@]}"

version=$(sed -n 's/^project(Kestrane_Gsensor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
root=$(mktemp -d)
unit_root=$(mktemp -d)
scratch=$(mktemp -d)
trap 'rm -rf "$root" "$unit_root" "$scratch"' EXIT
for deb in "${debs[@]}"; do
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "$deb: version is not $version"
  dpkg -x "$deb" "$root"
done

echo "-- file locations" >&2
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expected=(
  usr/bin/kestrane-gsensor
  usr/bin/kestrane-gsensord
  usr/bin/kestrane-gsensor-exporter
  usr/bin/kestrane-gsensor-mqtt
  usr/bin/kestrane-gsensor-modbus
  usr/bin/Kestrane_Gsensor_Utility
  "usr/lib/$multiarch/libKestrane_Gsensor.so.1"
  "usr/lib/$multiarch/libKestrane_Gsensor.so"
  "usr/lib/$multiarch/libinpoutx64.so"
  "usr/lib/$multiarch/pkgconfig/Kestrane_Gsensor.pc"
  "usr/lib/$multiarch/cmake/Kestrane_Gsensor/Kestrane_GsensorConfig.cmake"
  usr/include/Kestrane_Gsensor.h
  usr/share/man/man1/kestrane-gsensor.1.gz
  usr/share/man/man1/kestrane-gsensord.1.gz
  usr/share/man/man1/kestrane-gsensor-exporter.1.gz
  usr/share/man/man1/kestrane-gsensor-mqtt.1.gz
  usr/share/man/man1/kestrane-gsensor-modbus.1.gz
  usr/share/man/man1/Kestrane_Gsensor_Utility.1.gz
  usr/share/doc/kestrane-gsensor/daemon.md
  usr/share/doc/kestrane-gsensor/fleet.md
  usr/share/doc/kestrane-gsensor/fleet/kestrane-gsensor.dashboard.json
  usr/share/doc/kestrane-gsensor/fleet/kestrane-gsensor.rules.yml
  usr/share/doc/kestrane-gsensor/fleet/alertmanager.yml
  usr/share/applications/kestrane-gsensor-utility.desktop
  usr/share/icons/hicolor/scalable/apps/kestrane-gsensor.svg
  usr/share/icons/hicolor/48x48/apps/kestrane-gsensor.png
  usr/share/bash-completion/completions/kestrane-gsensor
  usr/lib/udev/rules.d/60-kestrane-gsensor-i2c.rules
  usr/lib/systemd/system/kestrane-gsensord.socket
  usr/lib/systemd/system/kestrane-gsensord.service
  usr/lib/systemd/system/kestrane-gsensor-exporter.service
  usr/lib/systemd/system/kestrane-gsensor-mqtt.service
  usr/lib/systemd/system/kestrane-gsensor-modbus.service
  usr/lib/systemd/user/kestrane-gsensord.socket
  usr/lib/systemd/user/kestrane-gsensord.service
  usr/lib/sysusers.d/kestrane-gsensor.conf
  usr/lib/modules-load.d/kestrane-gsensor.conf
  usr/lib/python3/dist-packages/kestrane_gsensor/__init__.py
  usr/lib/python3/dist-packages/kestrane_gsensor/_registers.py
)
for file in "${expected[@]}"; do [[ -e $root/$file ]] || fail "missing /$file"; done
# Everything under /usr, in the hierarchy's own folders, and nothing else.
stray=$(cd "$root" && find . -mindepth 1 -not -type d |
  grep -Ev '^\./usr/(bin|include|lib|share/(man|doc|applications|icons|bash-completion|lintian))/' || true)
[[ -z $stray ]] || fail "files outside the expected places: $stray"
for pkg in libkestrane-gsensor1 libkestrane-gsensor-dev kestrane-gsensor kestrane-gsensor-utility \
  python3-kestrane-gsensor; do
  [[ -f $root/usr/share/doc/$pkg/copyright ]] || fail "$pkg has no copyright file"
done
# The udev rule's group and mode are taken from existing nodes when the package goes.
# Read whole first: a grep -q that ends the pipe early fails it by SIGPIPE under pipefail.
postrm=$(dpkg-deb --ctrl-tarfile build-package/kestrane-gsensor_*.deb | tar -xO ./postrm)
grep -q 'udevadm trigger --subsystem-match=i2c-dev' <<<"$postrm" || fail "kestrane-gsensor: postrm does not re-trigger i2c-dev"

echo "-- systemd units" >&2
units=(usr/lib/systemd/system/kestrane-gsensord.socket usr/lib/systemd/system/kestrane-gsensord.service
  usr/lib/systemd/system/kestrane-gsensor-exporter.service usr/lib/systemd/system/kestrane-gsensor-mqtt.service
  usr/lib/systemd/system/kestrane-gsensor-modbus.service)
# Verified where they are installed, beside the units of this systemd they refer to.
cp -a "$root/." "$unit_root/"
cp -a -n /lib/systemd/system/. "$unit_root/usr/lib/systemd/system/"
systemd-analyze verify --root="$unit_root" --man=no "${units[@]/#/$unit_root/}"
# Each service no more exposed than "OK": the daemon with its one right to the bus and no network,
# the fleet's programs with the network and no right at all.
for unit in "${units[@]:1}"; do
  exposure=$(systemd-analyze security --offline=true --root="$unit_root" --no-pager "$unit_root/$unit" 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]* [A-Z]*\).*/\1/p')
  echo "exposure of ${unit##*/}: ${exposure:-unknown}" >&2
  [[ $exposure =~ \ (OK|SAFE|PERFECT)$ ]] || fail "${unit##*/} is exposed more than OK: ${exposure:-no score}"
done
grep -q '^PrivateNetwork=yes' "$root/usr/lib/systemd/system/kestrane-gsensord.service" ||
  fail "kestrane-gsensord.service is not kept off the network"
# The user's units, by a user manager's rules, with the daemon where the scratch root holds it.
user_units=$(mktemp -d)
for unit in kestrane-gsensord.socket kestrane-gsensord.service; do
  sed "s#^ExecStart=/usr/bin/#ExecStart=$root/usr/bin/#" "$root/usr/lib/systemd/user/$unit" >"$user_units/$unit"
done
XDG_RUNTIME_DIR=$user_units systemd-analyze --user verify --man=no "$user_units"/kestrane-gsensord.{socket,service} ||
  fail "the user's units do not verify"
rm -rf "$user_units"

echo "-- install and purge in a scratch root" >&2
# As dpkg would on a machine: the account and the socket's enablement come,
# then go, and nothing of them is left; the host is not touched.
if [[ $(id -u) -ne 0 ]]; then
  echo "(skipped: dpkg --root takes root)" >&2
else
  mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates" "$scratch/etc"
  touch "$scratch/var/lib/dpkg/status"
  echo "root:x:0:0:root:/root:/bin/sh" >"$scratch/etc/passwd"
  echo "root:x:0:" >"$scratch/etc/group"
  echo "root:*:19000:0:99999:7:::" >"$scratch/etc/shadow"
  echo "root:*::" >"$scratch/etc/gshadow"
  # What it says of the dependencies it was told to ignore is kept for a failure.
  in_scratch() {
    dpkg --root="$scratch" --force-script-chrootless --force-depends --log=/dev/null "$@" >"$unit_root/dpkg.log" 2>&1 ||
      fail "dpkg $*: $(cat "$unit_root/dpkg.log")"
  }
  in_scratch -i build-package/kestrane-gsensor_*.deb
  account=$(sed -n 's/^u \([^ ]*\) .*/\1/p' "$scratch/usr/lib/sysusers.d/kestrane-gsensor.conf")
  grep -q "^$account:" "$scratch/etc/passwd" || fail "install did not create the user $account"
  grep -q "^$account:" "$scratch/etc/group" || fail "install did not create the group $account"
  grep -q "^i2c:" "$scratch/etc/group" || fail "install did not create the group i2c"
  [[ -L $scratch/etc/systemd/system/sockets.target.wants/kestrane-gsensord.socket ]] ||
    fail "install did not enable kestrane-gsensord.socket"
  for unit in "${units[@]}"; do [[ -f $scratch/$unit ]] || fail "install did not put /$unit"; done
  in_scratch --purge kestrane-gsensor
  ! grep -q ": warning\|groupdel:\|userdel:" "$unit_root/dpkg.log" || fail "purge said: $(cat "$unit_root/dpkg.log")"
  ! grep -q "^$account:" "$scratch/etc/passwd" "$scratch/etc/group" || fail "purge left the account $account"
  ! grep -q "^i2c:" "$scratch/etc/group" || fail "purge left the group i2c, which the install made"
  left=$(cd "$scratch" && find usr etc/systemd var/lib -not -type d 2>/dev/null | grep -v '^var/lib/dpkg/' || true)
  [[ -z $left ]] || fail "purge left: $left"
  # A group i2c that was there before is others' too: it stays.
  echo "i2c:x:120:" >>"$scratch/etc/group"
  in_scratch -i build-package/kestrane-gsensor_*.deb
  in_scratch --purge kestrane-gsensor
  grep -q "^i2c:" "$scratch/etc/group" || fail "purge removed the group i2c, which was there before"
fi

echo "-- the installed tool, from the scratch root" >&2
tool=$root/usr/bin/kestrane-gsensor
[[ $("$tool" --version) == "kestrane-gsensor $version" ]] || fail "--version is not $version"
export KESTRANE_PORT_DRIVER=sim KESTRANE_SIM_DEVICE=private KESTRANE_SIM_TIMING=instant KESTRANE_SIM_FAULT=none
loaded=$(LD_DEBUG=libs "$tool" info 2>&1 >/dev/null | sed -n 's/.*calling init: \(.*libinpoutx64\.so\)$/\1/p')
[[ -n $loaded && $(realpath "$loaded") == "$root/usr/lib/$multiarch/libinpoutx64.so" ]] ||
  fail "the tool did not load the driver installed beside the library: ${loaded:-none}"
"$tool" info | grep -q "driver:       bound" || fail "the installed tool does not bind the driver"
# The installed daemon serves the installed tool.
socket=$root/gsensord.sock
"$root/usr/bin/kestrane-gsensord" --socket "$socket" --idle-exit 5 2>/dev/null &
daemon=$!
for _ in $(seq 50); do [[ -S $socket ]] && break; sleep 0.1; done
KESTRANE_DAEMON=$socket "$tool" info | grep -q "access:       through kestrane-gsensord at $socket" ||
  fail "the installed tool does not go through the installed daemon"
# ... and the installed exporter subscribes to it.
"$root/usr/bin/kestrane-gsensor-exporter" --daemon "$socket" --metrics 0 2>"$unit_root/exporter.log" &
exporter=$!
for _ in $(seq 50); do grep -q "subscribed at $socket" "$unit_root/exporter.log" && break; sleep 0.1; done
grep -q "Prometheus metrics at http://127.0.0.1:" "$unit_root/exporter.log" ||
  fail "the installed exporter does not serve beside the installed daemon: $(cat "$unit_root/exporter.log")"
kill "$exporter"
wait "$exporter" || fail "the installed exporter did not end cleanly on SIGTERM"
kill "$daemon"
wait "$daemon" || fail "the installed daemon did not end cleanly on SIGTERM"

echo "-- the installed Python package, from the scratch root" >&2
# Debian's Python finds the package where the package put it, and the library by its SONAME.
PYTHONPATH=$root/usr/lib/python3/dist-packages LD_LIBRARY_PATH=$root/usr/lib/$multiarch /usr/bin/python3 -c '
import sys, kestrane_gsensor
assert kestrane_gsensor.__file__.startswith(sys.argv[1]), kestrane_gsensor.__file__
with kestrane_gsensor.Gsensor() as sensor:
    assert sensor.read("DEVID") == 0xE5
' "$root" || fail "the installed Python package does not read the sensor"

echo "-- desktop entry" >&2
desktop-file-validate "$root/usr/share/applications/kestrane-gsensor-utility.desktop"
icon=$(sed -n 's/^Icon=//p' "$root/usr/share/applications/kestrane-gsensor-utility.desktop")
[[ -f $root/usr/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "the desktop entry's icon $icon is not installed"

echo "-- man pages" >&2
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
done
manual=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/kestrane-gsensor.1.gz" 2>/dev/null)
# Commands and options as the tool's own help lists them.
commands=$("$tool" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF {print $1}')
for command in $commands; do
  grep -q "^       $command" <<<"$manual" || fail "the man page does not describe '$command'"
  for option in $("$tool" "$command" --help | grep -o -- '--[a-z-]*' | sort -u); do
    # As a word of its own: a font escape lost in the source glues words together.
    grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|$)" <<<"$manual" ||
      fail "the man page does not describe '$command $option'"
  done
done
# The daemon's and the fleet programs' options, as their help lists them.
for program in kestrane-gsensord kestrane-gsensor-exporter kestrane-gsensor-mqtt kestrane-gsensor-modbus; do
  page=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/$program.1.gz" 2>/dev/null)
  for option in $("$root/usr/bin/$program" --help | grep -o -- '--[a-z-]*' | sort -u); do
    grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|$)" <<<"$page" ||
      fail "the man page of $program does not describe $option"
  done
done
for variable in KESTRANE_PORT_DRIVER KESTRANE_SIM_DEVICE KESTRANE_SIM_TIMING KESTRANE_SIM_FAULT KESTRANE_SIM_MOTION \
  KESTRANE_SIM_HOST KESTRANE_SMBUS_HOST; do
  grep -q "$variable" <<<"$manual" || fail "the man page does not describe $variable"
done

echo "-- bash completion" >&2
completions_for() {
  # bash-completion's _init_completion, reduced to what the script uses.
  _init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD - 1]}; words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; }
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _kestrane_gsensor
  echo "${COMPREPLY[*]}"
}
# shellcheck disable=SC1091
source "$root/usr/share/bash-completion/completions/kestrane-gsensor"
offered=$(completions_for kestrane-gsensor "")
for command in $commands; do [[ " $offered " == *" $command "* ]] || fail "completion lacks '$command'"; done
[[ $(completions_for kestrane-gsensor get POW) == "POWER_CTL" ]] || fail "completion of a register name"
[[ $(completions_for kestrane-gsensor --format json set DATA_F) == "DATA_FORMAT" ]] || fail "completion after a global option"
[[ $(completions_for kestrane-gsensor --format "") == "text csv json" ]] || fail "completion of --format"
[[ $(completions_for kestrane-gsensor calibrate --orientation -) == "-z -x -y" ]] || fail "completion of --orientation"
# Rates as they rise: bash sorts the offered words as strings unless told not to.
rates=$(completions_for kestrane-gsensor capture --rate "")
[[ $rates == "0.10 0.20 "*" 400 800" ]] || fail "completion of --rate in order: $rates"
grep -q -- 'capture:--rate) compopt -o nosort' "$root/usr/share/bash-completion/completions/kestrane-gsensor" ||
  fail "completion of --rate is sorted as strings"
for command in $commands; do
  for option in $("$tool" "$command" --help | grep -o -- '--[a-z-]*' | sort -u); do
    [[ " $(completions_for kestrane-gsensor "$command" --) " == *" $option "* ]] ||
      fail "completion lacks '$command $option'"
  done
done
registers=$("$tool" --format csv dump | awk -F, 'NR > 1 {print $2}')
for register in $registers; do
  [[ $(completions_for kestrane-gsensor get "$register") == *"$register"* ]] || fail "completion lacks register $register"
done
echo "check-packages: all packages pass" >&2
