#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every installed program answers --version alike, as GNU programs do: its
# name and version, the copyright, the licence in one line and that there is
# no warranty; exit 0, nothing on standard error, and no display needed.
# Arguments: the project's version, then the programs.
set -euo pipefail
version=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

failed=0
for program in "$@"; do
  name=$(basename "$program")
  cat > "$dir/expected" <<END
$name $version
Copyright (C) 2026 The TV Supervisor developers
License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law.
END
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$program" --version > "$dir/out" 2> "$dir/err" || status=$?
  if [ "$status" -ne 0 ] || [ -s "$dir/err" ] || ! diff -u "$dir/expected" "$dir/out"; then
    echo "$name --version: exit $status, standard error: $(cat "$dir/err")"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "--version of $# programs ok"
