#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program's main job. On a desktop (a display is set) the window starts
# with the program's folder prepared for a first try: the sample sites, COM1
# enabled and mapped to the simulated reference site, nothing an operator
# already has there overwritten. Without a display the headless client
# discovers the reference site on COM1 (the simulator on a pseudo-terminal)
# and prints its device tree.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default > /dev/null

bin=$PWD/build/default/bin
cli=$bin/tvsupervisor-cli
samples=$PWD/data/samples

# KEY=VALUE in section PORTS of the INI file $1. With $4 set an existing
# key is kept, unless it names a pseudo-terminal left by a headless run.
set_port() {
  local ini=$1 key=$2 value=$3 keep=$4 tmp
  mkdir -p "$(dirname "$ini")"
  tmp=$(mktemp "$ini.XXXXXX")
  { [ -f "$ini" ] && cat "$ini"; true; } | awk -v key="$key" -v value="$value" -v keep="$keep" '
    function put() { if (!done) print key "=" value; done = 1 }
    /^[ \t]*\[/ {
      if (inports) put()
      inports = tolower($0) ~ /^[ \t]*\[ports\][ \t]*$/
      print; next
    }
    inports && tolower($0) ~ "^[ \t]*" tolower(key) "[ \t]*=" {
      if (keep && $0 !~ /=[ \t]*\/dev\/pts\//) { print; done = 1 } else put()
      next
    }
    { print }
    END { if (!done) { if (!inports) print "[PORTS]"; put() } }
  ' > "$tmp"
  mv "$tmp" "$ini"
}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cmake --build --preset default --target tvsupervisor tvsupervisor-cli > /dev/null
  ini=$("$cli" paths | sed -n 's/^ini  *//p')
  data=$("$cli" paths | sed -n 's/^data  *//p')
  # A relative Data folder is the program's own, as it is started from there.
  case "$data" in /*) ;; *) data=$bin/$data ;; esac
  mkdir -p "$data"
  [ -e "$data/ObjctsList.sdb" ] || cp "$samples/ObjctsList.sdb" "$data/ObjctsList.sdb"
  [ -e "$data/PortList.xml" ] ||
    printf '%s' '<?xml version="1.0" encoding="utf-8"?><PORTLIST><COM1 Type="boolean" Value="1"/></PORTLIST>' \
      > "$data/PortList.xml"
  set_port "$ini" COM1 sim:reference 1
  echo "run: starting the window; COM1 in $ini leads to the simulated reference site"
  cd "$bin"
  exec ./tvsupervisor
fi

cmake --build --preset default --target tvsupervisor-cli sitesim > /dev/null
sitesim=$PWD/build/default/sim/sitesim

log=$(mktemp)
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$log" "$log.err"
}
trap stop_sim EXIT

"$sitesim" --pty > "$log" 2> "$log.err" &
sim_pid=$!
for _ in $(seq 100); do
  [ -s "$log" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
pts=$(head -n 1 "$log")
if [ ! -c "$pts" ]; then
  echo "run: the site simulator did not start: $(cat "$log.err")" >&2
  exit 1
fi

# COM1=<pts> in section PORTS; the rest of the INI file stays as it is.
ini=$("$cli" paths | sed -n 's/^ini  *//p')
set_port "$ini" COM1 "$pts" ""
echo "run: no display, so the headless client runs; on a desktop this starts the window"
echo "run: the reference site is on $pts, COM1 in $ini"

# The client's Data folder (session history, sites directory) is in its
# working folder; started from its own folder it sits beside the program.
cd "$(dirname "$cli")"
set +e
"$cli" discover --port COM1
status=$?
set -e
exit "$status"
