#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up a fresh Debian machine if needed, builds, and runs every test twice:
# in the normal build and in the address/undefined sanitizer build. The
# normal build is also packaged and the package checked as installed. Last,
# every fuzz target is built for libFuzzer and fuzzed for a short while from
# its seeds (TVS_FUZZ_SECONDS each, 20 by default, two at a time).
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

echo "=== fuzz: a short run of every target"
cmake --preset fuzz -DTVS_FUZZ_SECONDS="${TVS_FUZZ_SECONDS:-20}" > /dev/null
cmake --build --preset fuzz
ctest --preset fuzz -j 2
