#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages the build, the tests and the programs need,
# skipping those already present. Uses sudo when not run as root.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config binutils jq
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libgl-dev fonts-dejavu-core
  libcli11-dev nlohmann-json3-dev librsvg2-bin libkissfft-dev libsndfile1-dev
  libsystemd-dev systemd libmicrohttpd-dev libmosquitto-dev libmodbus-dev
  python3 python3-venv python3-pip python3-build python3-setuptools python3-wheel python3-numpy python3-pytest
  python3-scipy
)
for extra in "$@"; do
  case "$extra" in
    # Running the window without a display, and screenshots.
    --gui) packages+=(xvfb xauth x11-apps imagemagick fonts-dejavu-core) ;;
    # The Windows x64 cross build, and Wine with a display to test it under.
    --windows) packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
                          binutils-mingw-w64-x86-64 googletest wine64 wine fonts-wine xvfb xauth
                          xdotool librsvg2-bin icoutils wixl msitools make) ;;
    # The Debian packages: shlibdeps, and the checks run on them.
    --package) packages+=(dpkg-dev file lintian desktop-file-utils man-db groff-base) ;;
    # The formatters and the static analysers, of the C++ and of the Python.
    --lint) packages+=(clang-format clang-tidy black flake8 mypy) ;;
    # The servers fleets run, which the daemon's tests speak to on loopback ports of their own.
    --fleet) packages+=(prometheus prometheus-alertmanager mosquitto openssl mbpoll python3-pymodbus
                        python3-serial-asyncio) ;;
    # libFuzzer and the sanitizers of clang.
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    *) echo "install-deps.sh: unknown option $extra" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
