#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the window's screens to docs/*.png under a virtual X server, with
# the sample sites and simulated ports. Look at every picture before it is
# committed.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default > /dev/null
cmake --build --preset default --target tvs_screenshots > /dev/null
out=${1:-docs}
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  build/default/tests/shell/tvs_screenshots "$out"
