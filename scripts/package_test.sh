#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the default build, checks it with lintian,
# unpacks it into a throwaway folder and checks what an operator gets: the
# programs start from there, the window's first start on an empty home
# offers the simulated site and keeps its files in the user's folders, the
# client shares them, and the desktop entry, the metainfo and the manual
# pages are sound. Run after the default preset is built.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$PWD/build/default
samples=$PWD/data/samples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package_test: $*" >&2
  exit 1
}

echo "package_test: making the package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/pkg/tvsupervisor_*.deb)

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6core6 libqt6widgets6 libqt6svg6 libstdc++6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
# Errors and warnings fail; the notes (infos) are printed for a person.
lintian_status=0
lintian --fail-on error,warning -I "$deb" > "$work/lintian" 2>&1 || lintian_status=$?
grep -v '^running with root' "$work/lintian" || true
[ "$lintian_status" -eq 0 ] || fail "lintian found errors or warnings"

root=$work/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin
share=$root/usr/share

for tool in tvsupervisor-cli sdbtool sitesim; do
  "$bin/$tool" --help > "$work/help" || fail "$tool --help failed"
  grep -qi usage "$work/help" || fail "$tool --help printed no usage"
  "$bin/$tool" --version > "$work/version" || fail "$tool --version failed"
  grep -q "^License GPLv3+" "$work/version" || fail "$tool --version names no licence"
done

# Over ssh, without a display: the window's help and version still print,
# and a start says why there is no window instead of aborting.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
"${nodisplay[@]}" "$bin/tvsupervisor" --version > "$work/version" 2>&1 ||
  fail "tvsupervisor --version without a display failed: $(cat "$work/version")"
grep -q "^License GPLv3+" "$work/version" || fail "no version: $(cat "$work/version")"
"${nodisplay[@]}" "$bin/tvsupervisor" --help > "$work/help" 2>&1 ||
  fail "tvsupervisor --help without a display failed: $(cat "$work/help")"
grep -q -- "--check-start" "$work/help" || fail "tvsupervisor --help: $(cat "$work/help")"
status=0
"${nodisplay[@]}" "$bin/tvsupervisor" > /dev/null 2> "$work/nodisplay" || status=$?
[ "$status" -eq 1 ] && grep -q "no display" "$work/nodisplay" ||
  fail "a start without a display exited $status: $(cat "$work/nodisplay")"

# An empty home of a user of the installed program.
home=$work/home
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
export XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen
config=$XDG_CONFIG_HOME/tvsupervisor
data=$XDG_DATA_HOME/tvsupervisor

"$bin/tvsupervisor-cli" paths > "$work/paths"
grep -qx "ini   $config/tvsupervisor.INI" "$work/paths" || fail "client paths: $(cat "$work/paths")"
grep -qx "data  $data/Data" "$work/paths" || fail "client paths: $(cat "$work/paths")"

echo "package_test: first start of the window"
( cd "$work" && "$bin/tvsupervisor" --check-start > "$work/start" 2> "$work/start.err" ) ||
  fail "the window did not start: $(cat "$work/start.err")"
grep -q "first start" "$work/start.err" || fail "no first-start offer: $(cat "$work/start.err")"
grep -qx "connect  COM1 RS485" "$work/start" || fail "COM1 is not offered: $(cat "$work/start")"
grep -Eq "^COM1 *= *sim:reference" "$config/tvsupervisor.INI" || fail "COM1 is not mapped in the INI file"
cmp -s "$samples/ObjctsList.sdb" "$data/Data/ObjctsList.sdb" || fail "the sample sites are missing"
[ -f "$data/Data/PortList.xml" ] || fail "no enabled ports list"
[ -d "$data/Parameters" ] && [ -d "$data/Atttributes" ] || fail "no library folders"
[ "$(ls -A "$bin" | wc -l)" -eq 4 ] || fail "files were written beside the program: $(ls -A "$bin")"

( cd "$work" && "$bin/tvsupervisor" --check-start > "$work/start" 2> "$work/start.err" ) ||
  fail "the second start failed: $(cat "$work/start.err")"
if grep -q "first start" "$work/start.err"; then fail "the first-start offer came again"; fi

echo "package_test: the client on the window's files"
[ "$("$bin/tvsupervisor-cli" sites | wc -l)" -eq 5 ] || fail "the client does not see the sample sites"
"$bin/tvsupervisor-cli" discover --port COM1 --timeout 30 > "$work/discover" ||
  fail "discover on COM1 failed"
grep -q "discovery complete" "$work/discover" || fail "discover: $(head -3 "$work/discover")"
[ "$("$bin/tvsupervisor-cli" sessions | wc -l)" -eq 2 ] || fail "the session was not recorded"

echo "package_test: the supervision service"
sbin=$root/usr/sbin
"$sbin/tvsupervisord" --version | grep -q "^License GPLv3+" || fail "tvsupervisord --version"
"$sbin/tvsupervisord" --help | grep -q -- "--check-config" || fail "tvsupervisord --help"
conf=$root/etc/tvsupervisor/tvsupervisord.conf
"$sbin/tvsupervisord" --check-config --config "$conf" > "$work/check" ||
  fail "the installed configuration does not check: $(cat "$work/check")"
grep -q "0 site(s)" "$work/check" || fail "the installed configuration names sites: $(cat "$work/check")"
dpkg-deb -I "$deb" conffiles | grep -qx /etc/tvsupervisor/tvsupervisord.conf ||
  fail "the configuration is not a conffile"
unit=$root/usr/lib/systemd/system/tvsupervisord.service
# systemd's own rating of the unit's exposure, 0 (best) to 10; 2.0 is "OK".
systemd-analyze security --offline=true --threshold=20 "$unit" > "$work/security" 2>&1 ||
  { tail -3 "$work/security" >&2; fail "the unit is rated above 2.0"; }
grep -o "Overall exposure level.*" "$work/security"
grep -q "^Type=notify" "$unit" || fail "the unit is not Type=notify"
# The system user as systemd-sysusers would make it, into a scratch root.
sysroot=$work/sysroot
mkdir -p "$sysroot/etc"
printf 'root:x:0:0::/root:/bin/sh\n' > "$sysroot/etc/passwd"
printf 'root:x:0:\ndialout:x:20:\n' > "$sysroot/etc/group"
systemd-sysusers --root="$sysroot" "$root/usr/lib/sysusers.d/tvsupervisord.conf" ||
  fail "systemd-sysusers refused the service's user"
grep -q "^tvsupervisor:" "$sysroot/etc/passwd" || fail "no user tvsupervisor"
grep -q "^dialout:x:20:tvsupervisor" "$sysroot/etc/group" || fail "tvsupervisor is not in dialout"
# One site of the built-in configuration, watched until its state is stored.
( cd "$work" && exec "$sbin/tvsupervisord" --try > "$work/try" 2>&1 ) &
service=$!
for _ in $(seq 1 100); do
  grep -q "site reference: watching" "$work/try" 2> /dev/null && break
  sleep 0.3
done
kill -TERM "$service"
wait "$service" || fail "tvsupervisord --try did not end cleanly: $(cat "$work/try")"
grep -q "site reference: watching" "$work/try" || fail "the tried site was not watched: $(cat "$work/try")"

echo "package_test: the monitoring plugin"
plugin=$root/usr/lib/nagios/plugins/check_tvsupervisor
[ -x "$plugin" ] || fail "no check_tvsupervisor among the monitoring plugins"
[ -f "$share/tvsupervisor/icinga2/check_tvsupervisor.conf" ] || fail "no Icinga 2 command"
status=0
"$plugin" --port sim:reference --site reference > "$work/plugin" || status=$?
# The simulated values wander, now and then out of their limits.
[ "$status" -le 2 ] && [ "$(wc -l < "$work/plugin")" -eq 1 ] &&
  grep -q "^TVSUPERVISOR [A-Z]* - reference: .* | '" "$work/plugin" ||
  fail "check_tvsupervisor exited $status: $(cat "$work/plugin")"

echo "package_test: desktop entry, metainfo, manual pages"
desktop-file-validate "$share/applications/tvsupervisor.desktop"
appstreamcli validate --no-net --pedantic "$share"/metainfo/*.metainfo.xml > "$work/appstream" ||
  { cat "$work/appstream" >&2; fail "the metainfo does not validate"; }
[ -f "$share/icons/hicolor/scalable/apps/tvsupervisor.svg" ] || fail "no scalable icon"
[ -f "$share/icons/hicolor/48x48/apps/tvsupervisor.png" ] || fail "no 48x48 icon"
# man-db's sandbox cannot start in some containers (CI's among them, as
# root); the pages are the package's own, so it is not needed here.
export MAN_DISABLE_SECCOMP=1
for page in "$share"/man/man1/*.1.gz "$share"/man/man8/*.8.gz; do
  warnings=$(zcat "$page" | groff -ww -z -man 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  MANWIDTH=80 man -l "$page" > "$work/page" 2> "$work/page.err" || fail "man -l $(basename "$page")"
  [ ! -s "$work/page.err" ] || fail "$(basename "$page"): $(cat "$work/page.err")"
  grep -q "^EXIT STATUS\|^OPTIONS" "$work/page" || fail "$(basename "$page") has no options"
done
MANWIDTH=80 man -l "$share/man/man1/tvsupervisor-cli.1.gz" | grep -q "^EXIT STATUS" ||
  fail "tvsupervisor-cli(1) has no exit statuses"

echo "package_test: $(basename "$deb") is sound"
