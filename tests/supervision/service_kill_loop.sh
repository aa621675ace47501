#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tvsupervisord killed with SIGKILL at random moments while simulated
# sites are scanned, their values are sent beyond their limits and back on
# command, and operators acknowledge through the control socket. After
# every kill the database must pass SQLite's integrity check, and the
# journal must hold together: every transition of an alarm starts from the
# state the one before it ended in (so nothing was journalled twice,
# nothing acknowledged came back unacknowledged), and every stored alarm
# stands where its last transition left it. At the end, with the service
# run once more until it has seen the last values, every limit crossing the
# simulator logged must be journalled exactly once, in order: its raise
# for a crossing out, its return for a crossing back in.
#
#     service_kill_loop.sh TVSUPERVISORD TVSUPERVISOR-CLI SITESIM
#
# KILLS (default 10) and SITES (default 16) set the size of the run.
set -euo pipefail

daemon=$(realpath "$1")
cli=$(realpath "$2")
sitesim=$(realpath "$3")
kills=${KILLS:-10}
sites=${SITES:-16}

work=$(mktemp -d)
pid=
simpid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2> /dev/null || true; fi
  if [ -n "$simpid" ]; then kill -TERM "$simpid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "service_kill_loop: $*" >&2
  tail -20 "$work/daemon.log" >&2 || true
  exit 1
}

# All sites from one simulator, whose values leave their limits only when
# told to, so that every crossing it logs is one this loop made.
"$sitesim" --pty --count "$sites" --link-dir "$work/links" --control "$work/control" \
  --crossings "$work/crossings.log" --no-excursions > "$work/paths" 2> "$work/sitesim.log" &
simpid=$!
for _ in $(seq 100); do
  [ "$(wc -l < "$work/paths")" -ge "$sites" ] && break
  sleep 0.1
done
[ "$(wc -l < "$work/paths")" -ge "$sites" ] || fail "the simulator did not start"
exec 3> "$work/control"

{
  printf '[service]\ndatabase = service.db\non-delay = 1\nlisten = 127.0.0.1:0\n'
  for i in $(seq 0 $((sites - 1))); do
    printf '\n[site site-%03d]\nport = %s/links/site-%03d\nline = bus\nscan = 1\n' "$i" "$work" "$i"
  done
} > "$work/svc.conf"
"$daemon" --check-config --config "$work/svc.conf" > /dev/null || fail "the configuration"

query() { sqlite3 -batch -noheader "$work/service.db" "$1"; }

# Watched parameters of the reference site that can go above their maximum,
# on the bus and behind the hub's first channel: device address, parameter
# index, the device's serial number.
targets=("0x02 0 SS200-1907-0042" "0x02 1 SS200-1907-0042" "0x03 0 SC40-2003-0118"
  "0x05 0 HC4-2108-0150" "0x13 0 TVE20-2109-0231" "0x14 0 TVD120-2108-0077")
declare -A out # "site device index" -> 1 while held beyond the limit

# Moves one parameter across its limit, one whose last crossing the service
# has already journalled: a crossing undone before the service could scan
# it would be lost to any service, killed or not.
cross() {
  local tries site target
  for tries in 1 2 3 4 5 6 7 8; do
    site=$(printf 'site-%03d' $((RANDOM % sites)))
    target=${targets[$((RANDOM % ${#targets[@]}))]}
    read -r device index serial <<< "$target"
    local key="$site $device $index" active
    active=$(query "SELECT active FROM alarms WHERE alarm = '$site/parameter/$serial/$index';" \
      2> /dev/null || true)
    [ "${active:-0}" = "${out[$key]:-0}" ] || continue
    if [ "${out[$key]:-0}" = 1 ]; then
      echo "set $site $device $index rest" >&3
      out[$key]=0
    else
      echo "set $site $device $index above" >&3
      out[$key]=1
    fi
    return
  done
}

start() {
  (cd "$work" && exec "$daemon" --config svc.conf >> daemon.log 2>&1) &
  pid=$!
}

check() {
  [ "$(query 'PRAGMA integrity_check;')" = ok ] || fail "integrity check failed $1"
  broken=$(query "SELECT count(*) FROM journal j WHERE j.from_state != coalesce(
      (SELECT p.to_state FROM journal p WHERE p.alarm = j.alarm AND p.id < j.id
       ORDER BY p.id DESC LIMIT 1), 'normal');")
  [ "$broken" = 0 ] || fail "$1, $broken transitions do not follow the one before"
  astray=$(query "SELECT count(*) FROM alarms a WHERE a.state != (SELECT j.to_state FROM journal j
      WHERE j.alarm = a.alarm ORDER BY j.id DESC LIMIT 1);")
  [ "$astray" = 0 ] || fail "$1, $astray alarms do not stand where the journal left them"
}

for k in $(seq 1 "$kills"); do
  start
  # A random moment 1 to 8 s after the start: in discovery, in scans, in
  # the middle of a transaction; a crossing somewhere in between. The
  # first run is long enough for the first crossings to raise alarms.
  span=$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", 1 + (r % 7000) / 1000 }')
  ((k == 1)) && span=12
  first=$(awk -v s="$span" -v r="$RANDOM" 'BEGIN { printf "%.2f", s * (r % 1000) / 1000 }')
  sleep "$first"
  cross
  ((k == 1)) && cross && cross
  sleep "$(awk -v s="$span" -v f="$first" 'BEGIN { printf "%.2f", s - f }')"
  if ((k % 2 == 0)); then
    site=$(printf 'site-%03d' $((RANDOM % sites)))
    "$cli" ack --site "$site" --comment "kill loop $k" --config "$work/svc.conf" > /dev/null 2>&1 || true
  fi
  kill -KILL "$pid" 2> /dev/null || fail "the service ended by itself before kill $k"
  wait "$pid" 2> /dev/null || true
  pid=
  check "after kill $k"
done

# Once more, until the service has seen where every commanded value stands.
start
behind=1
for _ in $(seq 120); do
  sleep 0.5
  behind=0
  for key in "${!out[@]}"; do
    read -r site device index <<< "$key"
    for target in "${targets[@]}"; do
      read -r d i serial <<< "$target"
      [ "$d $i" = "$device $index" ] && break
    done
    active=$(query "SELECT active FROM alarms WHERE alarm = '$site/parameter/$serial/$index';" \
      2> /dev/null || true)
    [ "${active:-0}" = "${out[$key]}" ] || behind=$((behind + 1))
  done
  ((behind == 0)) && break
done
kill -KILL "$pid" 2> /dev/null || fail "the service ended by itself in its last run"
wait "$pid" 2> /dev/null || true
pid=
((behind == 0)) || fail "the service did not catch up with $behind commanded values"
check "after the last run"

# Crossing by crossing: the simulator's log against the journal's raises
# and returns, alarm by alarm in the order they happened.
logged=$(awk -F'\t' '{ print $2 "/parameter/" $4 "/" $5, $6 }' "$work/crossings.log" |
  LC_ALL=C sort -s -k1,1)
journalled=$(query "SELECT alarm || ' ' || CASE to_state WHEN 'unacknowledged' THEN 'out'
    ELSE 'in' END FROM journal WHERE source = 'parameter' AND cause = 'condition'
    ORDER BY id;" | LC_ALL=C sort -s -k1,1)
if [ "$logged" != "$journalled" ]; then
  diff <(echo "$logged") <(echo "$journalled") >&2 || true
  fail "the journal does not hold every crossing exactly once (< simulator, > journal)"
fi

crossings=$(wc -l < "$work/crossings.log")
transitions=$(query 'SELECT count(*) FROM journal;')
acks=$(query "SELECT count(*) FROM journal WHERE cause = 'acknowledge';")
values=$(query 'SELECT count(*) FROM value_log;')
((crossings > 0)) || fail "no value crossed a limit in $kills runs"
echo "service_kill_loop: $kills kills of $sites sites: $crossings crossings, each journalled" \
  "once; $transitions transitions ($acks acknowledged), $values values, integrity and journal" \
  "sound after every kill"
