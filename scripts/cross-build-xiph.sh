#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Xiph codec libraries libsndfile's FLAC needs (it takes FLAC only with
# Ogg, Vorbis and Opus beside it), for the Windows cross build: Debian's
# sources (scripts/debian-source.sh), built static with mingw-w64 and
# installed into one prefix under build-deps/, so that libsndfile.dll holds
# them. Built once; prints the prefix.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=$PWD/build-deps/xiph-win64
builds=$PWD/build-deps/xiph-build
libraries=("libogg 1.3.5-3" "libvorbis 1.3.7-1" "flac 1.4.2+ds-2" "opus 1.3.1-3")
stamp=$prefix/built-$(printf '%s,' "${libraries[@]}" | tr ' ' '=')
if [[ -f $stamp ]]; then
  echo "$prefix"
  exit 0
fi
rm -rf "$prefix" "$builds"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  # The Ogg just built, found where it was put (the toolchain looks in mingw's own folder only).
  -DOGG_INCLUDE_DIR="$prefix/include" -DOGG_LIBRARY="$prefix/lib/libogg.a")
for library in "${libraries[@]}"; do
  read -r name version <<<"$library"
  source_dir=$(bash scripts/debian-source.sh "$name" "$version")
  options=()
  case $name in
    flac) options=(-DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF
                   -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF) ;;
    libogg) options=(-DBUILD_TESTING=OFF) ;;
  esac
  # BSD licences, which go with the binaries.
  mkdir -p "$prefix/licences"
  cp "$source_dir/$([[ $name == flac ]] && echo COPYING.Xiph || echo COPYING)" "$prefix/licences/COPYING-$name.txt"
  echo "building $name $version for Windows" >&2
  if [[ $name == opus ]]; then
    # Its release lacks the files its CMake build includes: autotools, as Debian builds it.
    mkdir -p "$builds/$name"
    (cd "$builds/$name" &&
      "$source_dir/configure" --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix --prefix="$prefix" \
        --disable-shared --enable-static --disable-doc --disable-extra-programs >/dev/null &&
      make -j "$(nproc)" >/dev/null && make install >/dev/null)
    continue
  fi
  cmake -S "$source_dir" -B "$builds/$name" "${common[@]}" "${options[@]}" >/dev/null
  cmake --build "$builds/$name" >/dev/null
  cmake --install "$builds/$name" >/dev/null
done
touch "$stamp"
echo "$prefix"
