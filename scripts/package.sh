#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages in Release from the install rules, installing the
# Debian packages it needs first: the .deb files are left in build-package/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --package
rm -f build-package/*.deb
cmake --preset package >/dev/null
cmake --build --preset package -j "$(nproc)"
cpack --preset package
