#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up a fresh Debian machine if needed, builds, and runs every test twice:
# in the normal build and in the address/undefined sanitizer build. The
# normal build is also packaged and the package checked as installed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for preset in default asan; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset"
  echo "=== ${preset}: tests"
  ctest --preset "$preset" -j 2
  if [ "$preset" = default ]; then
    echo "=== default: the Debian package"
    bash scripts/package_test.sh
  fi
done
