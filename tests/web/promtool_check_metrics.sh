#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# promtool check metrics on what PROGRAM prints: fails on any problem or
# lint warning promtool reports, skips (77) where promtool is not installed.
set -euo pipefail
program=$1
if ! command -v promtool >/dev/null; then
  echo "SKIP: promtool is not installed (Debian package prometheus)"
  exit 77
fi
text=$("$program")
[ -n "$text" ] || { echo "the program printed nothing"; exit 1; }
set +e
report=$(printf '%s\n' "$text" | promtool check metrics 2>&1)
status=$?
set -e
if [ $status -ne 0 ] || [ -n "$report" ]; then
  echo "promtool check metrics (exit $status):"
  printf '%s\n' "$report"
  exit 1
fi
echo "promtool check metrics: no problem in $(printf '%s\n' "$text" | grep -vc '^#') samples"
