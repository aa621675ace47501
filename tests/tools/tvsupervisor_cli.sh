#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives tvsupervisor-cli as an operator's script would, over a real kernel
# pseudo-terminal served by sitesim in another process: discovery of the
# reference site with a site from the sample directory, the session history
# it leaves, and the one-line failures. Runs in a scratch folder, so no Data
# of the repository is touched.
set -euo pipefail
cli=$1
sitesim=$2
sample_sites=$3
sdbtool=$4
sample_sites_json=$5
reference_site=$6

dir=$(mktemp -d)
sim_pid=
forged_pid=
cleanup() {
  for pid in $sim_pid $forged_pid; do
    kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir"
# Should the build folder not be writable, the per-user layout lands here too.
export HOME=$dir XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/share
mkdir -p Data
cp "$sample_sites" Data/ObjctsList.sdb

fail() { echo "FAIL: $*"; exit 1; }

"$sitesim" --pty > sim.out 2> sim.err &
sim_pid=$!
for _ in $(seq 100); do
  [ -s sim.out ] && break
  sleep 0.1
done
pts=$(head -n 1 sim.out)
[ -c "$pts" ] || fail "sitesim gave no pseudo-terminal: '$pts' $(cat sim.err)"

# Output that cannot be written is a failure, not a quiet success.
set +e
"$cli" sites > /dev/full 2> err.txt
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "a full disk exited $rc"
grep -qx 'tvsupervisor-cli: standard output could not be written' err.txt ||
  fail "full disk: $(cat err.txt)"

# An unknown site is refused before the port is opened: nothing recorded.
set +e
"$cli" discover --port "$pts" --site "Nowhere" > out.txt 2> err.txt
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "unknown site exited $rc"
grep -q '^tvsupervisor-cli: no site named "Nowhere"' err.txt || fail "unknown site: $(cat err.txt)"

"$cli" discover --port "$pts" --site "Mont Ségur transmitter" --timeout 60 > out.txt 2> err.txt ||
  fail "discover exited $?: $(cat err.txt)"
[ ! -s err.txt ] || fail "discover wrote to stderr: $(cat err.txt)"
grep -qx 'site     Mont Ségur transmitter' out.txt || fail "no site line"
grep -qx "port     $pts" out.txt || fail "no port line"
grep -qE '^devices  7, discovery complete in [0-9]+\.[0-9] s$' out.txt || fail "no devices line"

# The tree: the four devices on the bus, the hub's three on channel 1.
sed -n '/^Devices$/,/^$/p' out.txt > tree.txt
cat > want.txt <<'WANT'
Devices
  0x02    Server
  0x03    System Controler
  0x04    PLL
  0x05    HUB
WANT
head -n 5 tree.txt | cmp -s - want.txt || fail "bus devices:
$(cat tree.txt)"
tail -n +6 tree.txt | grep -v '^$' | sort > children.txt
cat > want.txt <<'WANT'
    0x13  TV Exciter        channel 1
    0x14  TV Driver         channel 1
    0x15  TV Exciter 1      channel 1
WANT
cmp -s children.txt want.txt || fail "hub children:
$(cat children.txt)"

# A device block with its attributes and a parameter formatted with its
# unit, limits and state mark.
grep -qx '0x02  Server' out.txt || fail "no block for the server"
grep -qE '^    Device Name +Site Server$' out.txt || fail "no attribute row"
grep -qE '^    Mains Frequency +[0-9]+\.[0-9]{2}  Hz +49\.50  50\.50  (ok|LOW|HIGH|-)$' out.txt ||
  fail "no formatted parameter row"
[ "$(grep -c '^0x[0-9A-F][0-9A-F]  ' out.txt)" -eq 7 ] || fail "not seven device blocks"

"$cli" sessions > sessions.txt
[ "$(wc -l < sessions.txt)" -eq 2 ] || fail "not one session:
$(cat sessions.txt)"
grep -qE '^1  [0-9.]+ [0-9:]+  [0-9.]+ [0-9:]+  Mont Ségur transmitter  0467123456  Occitanie +7$' \
  sessions.txt || fail "session row: $(tail -n 1 sessions.txt)"

# Failures: one line on stderr and the documented status.
expect_failure() {
  local want_rc=$1 pattern=$2
  shift 2
  set +e
  "$cli" "$@" > out.txt 2> err.txt
  local rc=$?
  set -e
  [ "$rc" -eq "$want_rc" ] || fail "$* exited $rc, not $want_rc: $(cat err.txt)"
  [ "$(wc -l < err.txt)" -eq 1 ] || fail "$* did not fail in one line: $(cat err.txt)"
  grep -q "$pattern" err.txt || fail "$*: $(cat err.txt)"
}
expect_failure 1 "open $dir/none: No such file or directory" discover --port "$dir/none"
expect_failure 2 '^tvsupervisor-cli: --device takes a bus address' \
  scan --port "$pts" --device 0x1ff --interval 1 --count 1
expect_failure 2 '^tvsupervisor-cli: unknown command' frobnicate

# The recorded session printed to PDF without a display, the way a script
# archives it: the session report, then each device's list and parameter
# list, on A4 in portrait.
env -u DISPLAY -u WAYLAND_DISPLAY "$cli" report --session 1 --pdf report.pdf > out.txt 2> err.txt ||
  fail "report exited $?: $(cat err.txt)"
[ ! -s err.txt ] || fail "report wrote to stderr: $(cat err.txt)"
pdftotext -layout report.pdf report.txt
for text in 'Orv Report' 'Object Mont Ségur transmitter' 'Parameters List' 'TV Exciter' \
  'Mains Frequency' 'Page 1' 'Devices List' 'SS200-1907-0042' 'SYS 2.07' 'SC40-2003-0118'; do
  grep -qF "$text" report.txt || fail "report lacks '$text': $(cat report.txt)"
done
pages=$(pdfinfo report.pdf | sed -n 's/^Pages: *//p')
[ "$pages" -gt 2 ] || fail "report has $pages pages"
grep -qE "Page $pages\$" report.txt || fail "last page not numbered $pages"
pdfinfo report.pdf | grep -qE '^Page size: +595(\.[0-9]+)? x 84[12](\.[0-9]+)? pts \(A4\)' ||
  fail "not A4: $(pdfinfo report.pdf)"
pdfinfo report.pdf | grep -qE '^Page rot: +0$' || fail "not portrait: $(pdfinfo report.pdf)"
"$cli" report --session last --pdf letter.pdf --paper letter || fail "letter report exited $?"
pdfinfo letter.pdf | grep -qE '^Page size: +612 x 792 pts' || fail "not letter: $(pdfinfo letter.pdf)"
# A session that does not exist, a file that cannot be written: one line,
# and no file left behind.
expect_failure 1 '^tvsupervisor-cli: no session 9 in .*(it holds 1)$' \
  report --session 9 --pdf none.pdf
[ ! -e none.pdf ] || fail "a report of no session was written"
expect_failure 1 "^tvsupervisor-cli: the report was not written: $dir/nodir/r.pdf" \
  report --session last --pdf "$dir/nodir/r.pdf"
[ ! -e "$dir/nodir" ] || fail "a folder was made for the report"
before=$(ls -A | sort)
expect_failure 1 '^tvsupervisor-cli: the report was not written: Data' report --session 1 --pdf Data
[ "$(ls -A | sort)" = "$before" ] || fail "a failed report left files: $(ls -A)"
expect_failure 2 '^tvsupervisor-cli: --session takes' report --session 0 --pdf x.pdf
expect_failure 2 '^tvsupervisor-cli: --paper takes a4 or letter' \
  report --session 1 --pdf x.pdf --paper a3
# Someone else holds the line: this shell, with the lock the client takes.
exec 9< "$pts"
flock -n 9 || fail "could not lock $pts for the test"
expect_failure 1 "$pts is in use" discover --port "$pts"
exec 9<&-

[ "$(wc -l < <("$cli" sessions))" -eq 2 ] || fail "a failed opening was recorded"

# Readings of one device behind the hub, each a table of its parameters.
"$cli" scan --port "$pts" --device 0x13 --interval 0.5 --count 2 > out.txt 2> err.txt ||
  fail "scan exited $?: $(cat err.txt)"
[ "$(grep -cE '^scan [12]/2  [0-9.]+ [0-9:]+  0x13  TV Exciter$' out.txt)" -eq 2 ] ||
  fail "scan lines: $(grep '^scan' out.txt)"
[ "$(grep -c '^  PARAMETER  ' out.txt)" -eq 2 ] || fail "not two readings: $(cat out.txt)"
expect_failure 1 "no device at 0x09 on $pts" scan --port "$pts" --device 9 --interval 1 --count 1
expect_failure 3 "discovery not complete within 0.2 s\|no device answered within 0.2 s" \
  discover --port "$pts" --timeout 0.2
# Sessions that came up are recorded however they ended.
[ "$(wc -l < <("$cli" sessions))" -eq 5 ] || fail "scan, failed scan and time-out not recorded"

# The simulated reference site inside the client, without a terminal.
"$cli" discover --port sim:reference --timeout 60 > out.txt 2> err.txt ||
  fail "discover on sim:reference exited $?: $(cat err.txt)"
grep -qE '^devices  7, discovery complete in [0-9]+\.[0-9] s$' out.txt ||
  fail "sim:reference: $(head -n 3 out.txt)"
expect_failure 1 "$dir/none.json: cannot be opened" discover --port "sim:$dir/none.json"

# A history that cannot be read: a listing says so and changes nothing...
echo "not a table" > Data/HistorySession.sdb
expect_failure 1 'HistorySession.sdb cannot be used .* left as it is$' sessions
[ "$(cat Data/HistorySession.sdb)" = "not a table" ] || fail "the listing changed the history"
! ls Data/HistorySession.sdb.bad* > /dev/null 2>&1 || fail "the listing set the history aside"
# ...while a session sets it aside, says so in one line, and is recorded in
# a new history.
"$cli" discover --port "$pts" --timeout 60 > out.txt 2> err.txt ||
  fail "discover after an unusable history exited $?: $(cat err.txt)"
[ "$(wc -l < err.txt)" -eq 1 ] &&
  grep -q 'HistorySession.sdb cannot be used .* moved to .* and a new one started$' err.txt ||
  fail "no notice of the set-aside history: $(cat err.txt)"
grep -q "not a table" Data/HistorySession.sdb.bad || fail "the unusable history was not kept"
[ "$(wc -l < <("$cli" sessions))" -eq 2 ] || fail "the session was not recorded anew"

# Texts of the Data files and the devices are shown, never obeyed: escape
# sequences, bells and line breaks come out as escapes, rows stay rows.
rows_before=$("$cli" sites | wc -l)
sed 's/"Hill 412 relay"/"Evil\\u001b[2J\\r\\n9  Forged\\u0007"/' "$sample_sites_json" > forged.json
"$sdbtool" make forged.json Data/ObjctsList.sdb
"$cli" sites > out.txt
[ "$(wc -l < out.txt)" -eq "$rows_before" ] || fail "a site name made rows: $(cat -A out.txt)"
grep -qF 'Evil\x1b[2J\r\n9  Forged\x07  95123' out.txt || fail "site name not escaped: $(cat -A out.txt)"
! LC_ALL=C grep -q $'[\x01-\x1f]' out.txt || fail "control characters in sites: $(cat -A out.txt)"

sed 's/"Site Server"/"Site\\u001b[2J\\r\\n0x09  Forged"/' "$reference_site" > forged-site.json
"$sitesim" --pty --site forged-site.json > forged.out 2> forged.err &
forged_pid=$!
for _ in $(seq 100); do
  [ -s forged.out ] && break
  sleep 0.1
done
forged_pts=$(head -n 1 forged.out)
[ -c "$forged_pts" ] || fail "sitesim gave no pseudo-terminal for the forged site: $(cat forged.err)"
"$cli" discover --port "$forged_pts" --site $'Evil\e[2J\r\n9  Forged\a' --timeout 60 \
  > out.txt 2> err.txt || fail "discover of the forged site exited $?: $(cat err.txt)"
grep -qE '^    Device Name +Site\\x1b\[2J\\r\\n0x09  Forged$' out.txt ||
  fail "attribute not escaped: $(cat -A out.txt)"
! LC_ALL=C grep -q $'[\x01-\x1f]' out.txt || fail "control characters in discover: $(cat -A out.txt)"
[ "$(grep -c '^0x[0-9A-F][0-9A-F]  ' out.txt)" -eq 7 ] || fail "a forged device row"
"$cli" sessions > out.txt
grep -qF '  Evil\x1b[2J\r\n9  Forged\x07  95123  ' out.txt ||
  fail "session's site not escaped: $(cat -A out.txt)"
! LC_ALL=C grep -q $'[\x01-\x1f]' out.txt || fail "control characters in sessions: $(cat -A out.txt)"
# A history that cannot be read at all: one line, naming the file once.
mv Data/HistorySession.sdb history.keep
mkdir Data/HistorySession.sdb
for command in sessions "discover --port $pts --timeout 60"; do
  # shellcheck disable=SC2086
  expect_failure 1 'HistorySession.sdb: cannot read' $command
  [ "$(grep -o 'HistorySession.sdb' err.txt | wc -l)" -eq 1 ] ||
    fail "$command named the file more than once: $(cat err.txt)"
done
echo "tvsupervisor-cli ok"
