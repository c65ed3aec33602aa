#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The source of a Debian package, with Debian's patches applied, for the
# Windows cross build of a library Debian ships built for the build machine
# only (Google Benchmark, kissfft). Fetched once into build-deps/ through a
# private APT source list, so that the archive's signed index vouches for the
# files and the system's APT setup is left alone. Prints the source folder.
#
# Usage: debian-source.sh SOURCE-PACKAGE DEBIAN-VERSION   (e.g. benchmark 1.7.1-1)
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -eq 2 ]] || { echo "usage: $0 SOURCE-PACKAGE DEBIAN-VERSION" >&2; exit 2; }

package=$1
package_version=$2
upstream=${package_version%-*}
deps=$PWD/build-deps
source_dir=$deps/$package-$upstream
if [[ ! -f $source_dir/CMakeLists.txt ]]; then
  bash scripts/install-deps.sh --package >&2  # dpkg-source
  apt_dir=$deps/apt
  mkdir -p "$apt_dir/lists/partial" "$deps/download"
  cat >"$apt_dir/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
LIST
  apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root)
  echo "fetching the source of Debian's $package $package_version" >&2
  apt-get "${apt_options[@]}" update -qq >&2
  (cd "$deps/download" && apt-get "${apt_options[@]}" source --download-only -qq "$package=$package_version" >&2)
  rm -rf "$source_dir"
  dpkg-source --no-check -x "$deps/download/${package}_${package_version#*:}.dsc" "$source_dir" >&2
fi
echo "$source_dir"
