#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Google Benchmark's source as Debian ships it (the `benchmark` source
# package, with Debian's patches), for the Windows cross build: Debian's
# binary packages hold it for the build machine only. Fetched once into
# build-deps/ through a private APT source list, so the archive's signed index
# vouches for the files and the system's APT setup is left alone. Prints the
# source folder.
set -euo pipefail
cd "$(dirname "$0")/.."

version=1.7.1
package_version=$version-1
deps=$PWD/build-deps
source_dir=$deps/benchmark-$version
if [[ ! -f $source_dir/CMakeLists.txt ]]; then
  bash scripts/install-deps.sh --package >&2  # dpkg-source
  apt_dir=$deps/apt
  mkdir -p "$apt_dir/lists/partial" "$deps/download"
  cat >"$apt_dir/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
LIST
  apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root)
  echo "fetching the source of Debian's benchmark $package_version" >&2
  apt-get "${apt_options[@]}" update -qq >&2
  (cd "$deps/download" && apt-get "${apt_options[@]}" source --download-only -qq "benchmark=$package_version" >&2)
  rm -rf "$source_dir"
  dpkg-source --no-check -x "$deps/download/benchmark_$package_version.dsc" "$source_dir" >&2
fi
echo "$source_dir"
