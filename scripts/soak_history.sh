#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Kill soak of the session history: a writer that records one session is
# killed with SIGKILL at a random moment of its run, again and again; after
# every kill the history must be sound (sdbtool check), hold every session a
# writer acknowledged (exit 0) and every session it held before, and a save
# that went through must leave no temporary file behind (also none left by
# the kills before it). Run by hand, not by ctest:
#
#     bash scripts/soak_history.sh [KILLS] [SESSIONS]
#
# KILLS (default 1000) SIGKILLs; SESSIONS (default 200) in the history at the
# start, which sets how long a save takes. Uses the default build
# (build/default/tests/session/history_writer and tools/sdbtool/sdbtool).
set -euo pipefail
kills=${1:-1000}
sessions=${2:-200}
build=$(cd "$(dirname "$0")/.." && pwd)/build/default
writer=$build/tests/session/history_writer
sdbtool=$build/tools/sdbtool/sdbtool
for tool in "$writer" "$sdbtool"; do
  [ -x "$tool" ] || { echo "missing $tool: build the default preset first" >&2; exit 2; }
done

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
history=$dir/HistorySession.sdb

records() {
  local out
  out=$("$sdbtool" check "$history" 2>&1) || { echo "CORRUPT: $out" >&2; return 1; }
  sed -E 's/.*, ([0-9]+) records$/\1/' <<<"$out"
}
temps() { find "$dir" -maxdepth 1 -name 'HistorySession.sdb.tmp-*' | wc -l; }
now_ms() { date +%s%3N; }

"$writer" "$history" "$sessions" 3
held=$(records)

# How long one writer takes from start to exit: the kills fall anywhere in
# it, most of which is the save of the whole history.
start=$(now_ms)
for _ in 1 2 3 4 5; do "$writer" "$history" 1 3; done
run_ms=$(( ($(now_ms) - start) / 5 + 1 ))
held=$(records)
echo "history of $held sessions, $(stat -c %s "$history") bytes; one writer runs ${run_ms} ms"

corrupt=0 lost=0 temps_after_save=0 killed=0 finished=0 temps_left_by_kills=0
for ((i = 1; i <= kills; i++)); do
  "$writer" "$history" 1 3 &
  pid=$!
  delay=$(( RANDOM % (run_ms + 1) ))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -KILL "$pid" 2>/dev/null || true
  status=0
  wait "$pid" 2>/dev/null || status=$?
  if [ "$status" -eq 0 ]; then
    finished=$((finished + 1))
    [ "$(temps)" -eq 0 ] || temps_after_save=$((temps_after_save + 1))
  else
    killed=$((killed + 1))
    temps_left_by_kills=$((temps_left_by_kills + $(temps)))
  fi
  if ! n=$(records); then
    corrupt=$((corrupt + 1))
    break
  fi
  # Acknowledged: exactly one more. Killed: the save may or may not have
  # gone through, but nothing held before may go.
  if [ "$status" -eq 0 ]; then
    [ "$n" -eq $((held + 1)) ] || lost=$((lost + 1))
  else
    [ "$n" -ge "$held" ] && [ "$n" -le $((held + 1)) ] || lost=$((lost + 1))
  fi
  held=$n
done

# The last word: one more save, which must clear whatever the kills left.
"$writer" "$history" 1 3
[ "$(temps)" -eq 0 ] || temps_after_save=$((temps_after_save + 1))
echo "SIGKILLs sent: $kills (writer killed: $killed, finished first: $finished)"
echo "temporary files left by killed saves (then removed by the next save): $temps_left_by_kills"
echo "corrupt files: $corrupt"
echo "lost sessions: $lost"
echo "temporary files left after a save: $temps_after_save"
echo "sessions at the end: $(records)"
[ "$corrupt" -eq 0 ] && [ "$lost" -eq 0 ] && [ "$temps_after_save" -eq 0 ]
