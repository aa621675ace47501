#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The service in the monitoring engines operators run: Debian's Prometheus
# scrapes two tvsupervisord instances (two simulated sites each) with the
# shipped alert rules, and Debian's Alertmanager, with the shipped example
# configuration, delivers to a webhook receiver of this test. A value the
# simulator drives beyond its limit must reach the receiver as an alert
# with its site, device and parameter; a site whose line is cut must read
# tvsupervisor_site_up 0 in Prometheus. Only the rules' and Alertmanager's
# waits are shortened (minutes to seconds), so the run takes a minute.
# Everything listens on 127.0.0.1 and stops with the test.
#
#     monitoring_e2e.sh TVSUPERVISORD SITESIM PROMETHEUS_FILES_DIR
#
# Exit 77 (skipped) when Prometheus or Alertmanager is not installed.
set -euo pipefail

daemon=$(realpath "$1")
sitesim=$(realpath "$2")
shipped=$(realpath "$3")

for tool in prometheus prometheus-alertmanager python3 curl; do
  if ! command -v "$tool" > /dev/null; then
    echo "monitoring_e2e: $tool is not installed (Debian packages prometheus," \
      "prometheus-alertmanager); skipped" >&2
    exit 77
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "monitoring_e2e: $*" >&2
  for log in "$work"/*.log; do
    echo "--- $(basename "$log")" >&2
    tail -15 "$log" >&2
  done
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
within() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 4))); do
    if "$@" > /dev/null 2>&1; then return 0; fi
    sleep 0.25
  done
  return 1
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The webhook receiver: every POST body, one a line.
hook_port=$(free_port)
cat > "$work/hook.py" << 'PY'
import http.server, sys
out = sys.argv[2]
class Hook(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with open(out, "ab") as f:
            f.write(body.replace(b"\n", b" ") + b"\n")
        self.send_response(200)
        self.end_headers()
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Hook).serve_forever()
PY
: > "$work/alerts.jsonl"
python3 "$work/hook.py" "$hook_port" "$work/alerts.jsonl" 2> "$work/hook.log" &
pids+=($!)

# Two services, each with two sites of a simulator of its own whose values
# leave their limits only when told.
endpoints=()
for name in north south; do
  "$sitesim" --pty --count 2 --no-excursions --link-dir "$work/$name-links" \
    --control "$work/$name.control" > "$work/$name.paths" 2> "$work/$name-sitesim.log" &
  pids+=($!)
  within 10 test -e "$work/$name-links/site-001" || fail "the $name simulator did not start"
  {
    printf '[service]\ndatabase = %s/%s.db\nlisten = 127.0.0.1:0\n' "$work" "$name"
    for i in 0 1; do
      printf '\n[site %s-%d]\nport = %s/%s-links/site-00%d\nline = bus\nscan = 1\n' \
        "$name" "$i" "$work" "$name" "$i"
    done
  } > "$work/$name.conf"
  "$daemon" --config "$work/$name.conf" 2> "$work/$name-service.log" &
  pids+=($!)
  within 10 grep -q "http://127.0.0.1:[0-9]*/" "$work/$name-service.log" ||
    fail "the $name service did not open its endpoint"
  endpoints+=("$(grep -o "http://127.0.0.1:[0-9]*/" "$work/$name-service.log" | head -1 |
    sed 's|http://||; s|/$||')")
done

# The shipped rules and Alertmanager configuration, their waits shortened.
sed -E 's/^( *for: )[0-9]+m$/\15s/' "$shipped/tvsupervisor.rules.yml" > "$work/rules.yml"
grep -q "for: 5s" "$work/rules.yml" || fail "the rules' waits were not found"
sed -E -e "s|http://127.0.0.1:[0-9]+/|http://127.0.0.1:$hook_port/|" \
  -e 's/^( *group_wait: ).*/\11s/' -e 's/^( *group_interval: ).*/\12s/' \
  "$shipped/alertmanager.yml" > "$work/alertmanager.yml"

am_port=$(free_port)
prometheus-alertmanager --config.file="$work/alertmanager.yml" \
  --storage.path="$work/am-data" --web.listen-address="127.0.0.1:$am_port" \
  --cluster.listen-address= > "$work/alertmanager.log" 2>&1 &
pids+=($!)

prom_port=$(free_port)
cat > "$work/prometheus.yml" << YML
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files: ["$work/rules.yml"]
alerting:
  alertmanagers:
    - static_configs:
        - targets: ["127.0.0.1:$am_port"]
scrape_configs:
  - job_name: tvsupervisor
    static_configs:
      - targets: ["${endpoints[0]}", "${endpoints[1]}"]
YML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/prom-data" \
  --web.listen-address="127.0.0.1:$prom_port" > "$work/prometheus.log" 2>&1 &
pids+=($!)

# A PromQL query whose answer must hold at least one series.
query() {
  curl -sf -G "http://127.0.0.1:$prom_port/api/v1/query" --data-urlencode "query=$1" |
    python3 -c 'import json, sys; sys.exit(0 if json.load(sys.stdin)["data"]["result"] else 1)'
}

within 90 query 'count(tvsupervisor_site_up == 1) == 4' ||
  fail "Prometheus does not see the four sites up"

# The mains voltage L1 of the first site's server (device 0x02, parameter
# 0, alarm enabled) beyond its maximum.
echo "set site-000 0x02 0 above" > "$work/north.control"
alert_arrived() {
  python3 - "$work/alerts.jsonl" << 'PY'
import json, sys
for line in open(sys.argv[1]):
    for a in json.loads(line).get("alerts", []):
        l = a["labels"]
        if (a["status"] == "firing" and l.get("alertname") == "TvSupervisorParameterOutOfLimits"
                and l.get("site") == "north-0" and l.get("address") == "2"
                and l.get("device") and l.get("parameter") == "Mains Voltage L1"):
            sys.exit(0)
sys.exit(1)
PY
}
within 90 alert_arrived || fail "the alert did not reach the receiver: $(cat "$work/alerts.jsonl")"

# The second site of the other service loses its line.
echo "cut site-001" > "$work/south.control"
within 60 query 'tvsupervisor_site_up{site="south-1"} == 0' ||
  fail "the cut site does not read tvsupervisor_site_up 0"
query 'tvsupervisor_site_up{site="south-0"} == 1' || fail "the other site went down too"
echo "monitoring_e2e: the alert reached the receiver; the cut site is down in Prometheus"
