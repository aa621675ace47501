#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A short fuzzing run of one target, as the test command makes after the
# corpus replays: TARGET on a copy of its seed corpus for SECONDS, so that
# the seeds stay as they are. An input that fails the target is kept as
# crash-*, leak-* or timeout-* in the working folder (printed) for a person
# to save under fuzz/corpus/ once it is fixed.
#
#     short_run.sh TARGET CORPUS SECONDS WORKDIR [libFuzzer options...]
set -euo pipefail
target=$1 corpus=$2 seconds=$3 work=$4
shift 4
name=$(basename "$target")
rm -rf "$work/$name"
mkdir -p "$work/$name/corpus"
cp -R "$corpus/." "$work/$name/corpus/"
cd "$work/$name"
if ! "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$PWD/" \
  "$@" corpus > run.log 2>&1; then
  tail -n 60 run.log
  echo "$name: failed; the input and the log are in $PWD"
  exit 1
fi
grep -E '^stat::number_of_executed_units' run.log || true
