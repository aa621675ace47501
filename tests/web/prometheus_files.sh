#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The shipped Prometheus files through the engines' own checkers:
#   prometheus_files.sh rules FOLDER         promtool check and test rules
#   prometheus_files.sh alertmanager FOLDER  amtool check-config and routes
# Skips (77) where the checker is not installed.
set -euo pipefail
mode=$1
folder=$2
need() {
  if ! command -v "$1" >/dev/null; then
    echo "SKIP: $1 is not installed (Debian package $2)"
    exit 77
  fi
}
case $mode in
rules)
  need promtool prometheus
  promtool check rules "$folder/tvsupervisor.rules.yml"
  # The test file names its rules relative to itself.
  cd "$folder"
  promtool test rules tvsupervisor.rules.test.yml
  ;;
alertmanager)
  need amtool prometheus-alertmanager
  amtool check-config "$folder/alertmanager.yml"
  # A site's alerts in one group; critical ones to the pager as well.
  route() {
    amtool config routes test --config.file="$folder/alertmanager.yml" "$@" 2>/dev/null
  }
  for case in "severity=critical on-call,operations" "severity=warning operations"; do
    read -r label expected <<<"$case"
    got=$(route "$label" site=hill)
    echo "$label -> $got"
    [ "$got" = "$expected" ] || { echo "expected $expected"; exit 1; }
  done
  ;;
*)
  echo "usage: $0 rules|alertmanager FOLDER" >&2
  exit 2
  ;;
esac
