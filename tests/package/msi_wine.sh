#!/bin/sh
# SPDX-License-Identifier: MIT
# The MSI under Wine, as a user installs it: an older version first, then
# this one over it, quietly (msiexec /qn); the files where they belong, the
# tool running from there, the shortcut, the App Paths entry and one
# Uninstall entry; then removed, with nothing left behind.
# Arguments: wine, the MSI, cmake, the build folder, make_msi.cmake, the upgrade code.
set -u
wine=$1
msi=$2
cmake=$3
build=$4
make_msi=$5
upgrade_code=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "msi: $*" >&2; exit 1; }

drive_c="$WINEPREFIX/drive_c"
folder="$drive_c/Program Files/Kestrane G-sensor"
tool='C:\Program Files\Kestrane G-sensor\bin\kestrane-gsensor.exe'
uninstall='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall'
app_paths='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\kestrane-gsensor.exe'
ours() { "$wine" reg query "$uninstall" /s 2>/dev/null | grep -c 'DisplayName.*Kestrane G-sensor'; }
msiexec() { "$wine" msiexec "$1" "$(winepath -w "$2")" /qn; }

# A leftover of an earlier, failed run goes first.
[ -d "$folder" ] && msiexec /x "$msi" >/dev/null 2>&1

"$cmake" -DBUILD_DIR="$build" -DSTAGE="$work/stage" -DOUT="$work/older.msi" -DWIXL="$(command -v wixl)" \
  -DVERSION=0.9.0 -DUPGRADE_CODE="$upgrade_code" -P "$make_msi" >/dev/null ||
  fail "the older MSI was not made"
msiexec /i "$work/older.msi" || fail "the older version did not install"
"$wine" reg query "$uninstall" /s 2>/dev/null | grep -q 'DisplayVersion.*0\.9\.0' || fail "no Uninstall entry for 0.9.0"

msiexec /i "$msi" || fail "this version did not install over the older one"
[ "$(ours)" -eq 1 ] || fail "$(ours) Uninstall entries; one expected"
"$wine" reg query "$uninstall" /s 2>/dev/null | grep -q 'DisplayVersion.*1\.0\.0' || fail "no Uninstall entry for this version"
for file in bin/Kestrane_Gsensor.dll bin/kestrane-gsensor.exe bin/Kestrane_Gsensor_Utility.exe \
  bin/Kestrane_PawnIO.dll sim/inpoutx64.dll include/Kestrane_Gsensor.h lib/Kestrane_Gsensor.lib README-Windows.txt; do
  [ -f "$folder/$file" ] || fail "$file was not installed"
done
[ ! -f "$folder/bin/inpoutx64.dll" ] || fail "a driver in bin\\ would shadow the real one"
version=$("$wine" "$tool" --version | tr -d '\r') || fail "the installed tool does not run"
[ "$version" = "kestrane-gsensor 1.0.0.1" ] || fail "the installed tool says '$version'"
# As the README tells a user who tries it without hardware.
cp "$folder/sim/inpoutx64.dll" "$folder/bin/"
devid=$(KESTRANE_SIM_DEVICE=private "$wine" "$tool" get DEVID | tr -d '\r')
rm "$folder/bin/inpoutx64.dll"
[ "$devid" = "0xE5" ] || fail "the installed tool read '$devid' on the simulated driver"
"$wine" reg query "$app_paths" 2>/dev/null | grep -q 'Kestrane G-sensor\\bin\\kestrane-gsensor.exe' ||
  fail "no App Paths entry"
find "$drive_c" -name 'Kestrane G-sensor register inspector.lnk' | grep -q . || fail "no Start-menu shortcut"

msiexec /x "$msi" || fail "it did not uninstall"
[ ! -e "$folder" ] || fail "left behind: $(find "$folder")"
[ "$(ours)" -eq 0 ] || fail "an Uninstall entry was left"
! "$wine" reg query "$app_paths" >/dev/null 2>&1 || fail "the App Paths entry was left"
! "$wine" reg query 'HKLM\Software\Kestrane G-sensor' >/dev/null 2>&1 || fail "our registry key was left"
! find "$drive_c" -name 'Kestrane G-sensor register inspector.lnk' | grep -q . || fail "the shortcut was left"
