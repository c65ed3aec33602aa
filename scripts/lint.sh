#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checks a machine can make of the code: formatting (.clang-format, black)
# and static analysis of the project's own sources: .clang-tidy, warnings are
# errors, the Linux ones on the linux preset's compile commands, the Windows
# ones on the cross build's; flake8 and mypy (strict for the package) for the
# Python.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --lint
bash scripts/format.sh --check
jobs=$(nproc)

source scripts/python-style.sh
mapfile -t python < <(git ls-files '*.py')
flake8 "${flake8_options[@]}" "${python[@]}"
# The package imports its register and result tables, which are made from the C++ ones.
/usr/bin/python3 python/generate_registers.py Registers/adxl345.h python/src/kestrane_gsensor/_registers.py
/usr/bin/python3 python/generate_results.py DLL_source/Kestrane_Gsensor.h DLL_source/result_texts.h \
  python/src/kestrane_gsensor/_results.py
mypy --cache-dir=/dev/null --strict python/src python/generate_registers.py python/generate_results.py \
  tests/docs/examples.py scripts/check-doc-facts.py scripts/bench.py
MYPYPATH=python/src mypy --cache-dir=/dev/null python/tests python/setup.py bench/python_bench.py

quiet() { grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' >&2; }

[[ -f build/compile_commands.json ]] || { cmake --preset linux >/dev/null && cmake --build --preset linux; }
mapfile -t sources < <(git ls-files 'Analysis/*.cpp' 'Daemon/*.cpp' 'DLL_source/*.cpp' 'Fleet/*.cpp' 'PortDriver/*.cpp' 'Protocol/*.cpp' \
  'Reader/*.cpp' 'Registers/*.cpp' \
  'Tools/*.cpp' 'Utility/*.cpp' | grep -v -e '_windows\.cpp$' -e '^Utility/win32/')
printf '%s\n' "${sources[@]}" | xargs -n 4 -P "$jobs" clang-tidy -p build --quiet 2> >(quiet)

[[ -f build-win64/compile_commands.json ]] || bash scripts/build-windows.sh
mapfile -t sources < <(git ls-files 'DLL_source/*.cpp' 'PortDriver/*.cpp' 'Tools/*.cpp' 'Utility/*.cpp' |
  grep -e '_windows\.cpp$' -e '^Utility/win32/')
# clang reads the cross compiler's commands as mingw-w64's: its target, its C++
# library and headers, but clang's own compiler headers in place of GCC's, and
# without the one GCC-only flag.
# sed stops at the first match itself: a reader that stops early would end it with SIGPIPE.
compiler=$(sed -n '/"command": "[^ ]*g++/{s/.*"command": "\([^ ]*g++[^ ]*\) .*/\1/p;q}' build-win64/compile_commands.json)
windows=$(mktemp -d)
trap 'rm -rf "$windows"' EXIT
sed 's/ -fno-keep-inline-dllexport//g' build-win64/compile_commands.json >"$windows/compile_commands.json"
tidy=(clang-tidy -p "$windows" --quiet --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
while read -r dir; do
  tidy+=("--extra-arg-before=-isystem$dir")
done < <(echo | "$compiler" -xc++ -E -v - 2>&1 | sed -n '/^#include <...> search starts here/,/^End of search/p' |
  sed '1d;$d' | xargs -n 1 realpath | grep -v -E '^/usr/lib/gcc/[^/]+/[^/]+/include(-fixed)?$')
printf '%s\n' "${sources[@]}" | xargs -n 4 -P "$jobs" "${tidy[@]}" 2> >(quiet)
