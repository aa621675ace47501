#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tvsupervisord killed with SIGKILL at random moments while simulated
# sites are scanned and their values go beyond their limits and back, and
# operators acknowledge through the control socket. After every kill the
# database must pass SQLite's integrity check, and the journal must hold
# together: every transition of an alarm starts from the state the one
# before it ended in (so nothing was journalled twice, nothing acknowledged
# came back unacknowledged), and every stored alarm stands where its last
# transition left it.
#
#     service_kill_loop.sh TVSUPERVISORD TVSUPERVISOR-CLI REFERENCE.json
#
# KILLS (default 10) and SITES (default 16) set the size of the run.
set -euo pipefail

daemon=$(realpath "$1")
cli=$(realpath "$2")
reference=$(realpath "$3")
kills=${KILLS:-10}
sites=${SITES:-16}

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "service_kill_loop: $*" >&2
  tail -20 "$work/daemon.log" >&2 || true
  exit 1
}

# The reference site with an excursion beyond a limit every few seconds,
# one file (one line) per site, each with its own seed.
{
  printf '[service]\ndatabase = service.db\non-delay = 1\nlisten = 127.0.0.1:0\n'
  for i in $(seq 1 "$sites"); do
    file=$work/site$i.json
    sed -e 's/"excursion_interval_s": [0-9]*/"excursion_interval_s": 1/' \
      -e "s/\"seed\": [0-9]*/\"seed\": $i/" "$reference" > "$file"
    grep -q '"excursion_interval_s": 1' "$file" || fail "the site file was not changed"
    printf '\n[site s%02d]\nport = sim:%s\nline = bus\nscan = 1\n' "$i" "$file"
  done
} > "$work/svc.conf"
"$daemon" --check-config --config "$work/svc.conf" > /dev/null || fail "the configuration"

query() { sqlite3 -batch -noheader "$work/service.db" "$1"; }

for k in $(seq 1 "$kills"); do
  (cd "$work" && exec "$daemon" --config svc.conf >> daemon.log 2>&1) &
  pid=$!
  # A random moment 1 to 8 s after the start: in discovery, in scans, in
  # the middle of a transaction. The first run is long enough for the
  # sites' first excursions to raise alarms.
  if ((k == 1)); then
    sleep 15
  else
    sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", 1 + (r % 7000) / 1000 }')"
  fi
  if ((k % 2 == 0)); then
    site=$(printf 's%02d' $(((RANDOM % sites) + 1)))
    "$cli" ack --site "$site" --comment "kill loop $k" --config "$work/svc.conf" > /dev/null 2>&1 || true
  fi
  kill -KILL "$pid" 2> /dev/null || fail "the service ended by itself before kill $k"
  wait "$pid" 2> /dev/null || true
  pid=

  [ "$(query 'PRAGMA integrity_check;')" = ok ] || fail "integrity check failed after kill $k"
  broken=$(query "SELECT count(*) FROM journal j WHERE j.from_state != coalesce(
      (SELECT p.to_state FROM journal p WHERE p.alarm = j.alarm AND p.id < j.id
       ORDER BY p.id DESC LIMIT 1), 'normal');")
  [ "$broken" = 0 ] || fail "after kill $k, $broken transitions do not follow the one before"
  astray=$(query "SELECT count(*) FROM alarms a WHERE a.state != (SELECT j.to_state FROM journal j
      WHERE j.alarm = a.alarm ORDER BY j.id DESC LIMIT 1);")
  [ "$astray" = 0 ] || fail "after kill $k, $astray alarms do not stand where the journal left them"
done

transitions=$(query 'SELECT count(*) FROM journal;')
acks=$(query "SELECT count(*) FROM journal WHERE cause = 'acknowledge';")
values=$(query 'SELECT count(*) FROM value_log;')
[ "$transitions" -gt 0 ] || fail "no alarm changed in $kills runs"
echo "service_kill_loop: $kills kills of $sites sites: $transitions transitions ($acks acknowledged)," \
  "$values values, integrity and journal sound after every kill"
