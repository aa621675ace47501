#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The dependency check on small source trees, each with one known fault or
# none: what it must say, and its exit status.
set -euo pipefail
check=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0

# put TREE FILE [INCLUDED...]: FILE with a quoted include of each INCLUDED.
put() {
  local tree=$1 file=$2
  shift 2
  mkdir -p "$dir/$tree/$(dirname "$file")"
  : > "$dir/$tree/$file"
  for name in "$@"; do echo "#include \"$name\"" >> "$dir/$tree/$file"; done
  echo "#include <vector>" >> "$dir/$tree/$file"
}

# expect TREE STATUS TEXT: the check of TREE exits STATUS and says TEXT.
expect() {
  local tree=$1 status=$2 text=$3 out rc
  set +e
  out=$(bash "$check" "$dir/$tree" 2>&1)
  rc=$?
  set -e
  if [ "$rc" -ne "$status" ] || ! grep -qF -- "$text" <<< "$out"; then
    echo "FAIL $tree: wanted exit $status and \"$text\", got exit $rc:"
    echo "$out"
    failed=1
  fi
}

# Layered as it should be: the view includes the model, which includes the
# store; a header and its source are one unit.
put clean src/storage/Table.h
put clean src/storage/Table.cpp Table.h
put clean src/model/Device.h Table.h
put clean src/model/Device.cpp Device.h
put clean src/views/Tree.cpp Device.h ../model/Device.h
put clean tools/sdbtool/main.cpp Table.h
expect clean 0 "no include cycle"

# A source includes a header that includes the source's own header.
put cycle src/model/List.h History.h
put cycle src/model/List.cpp List.h
put cycle src/model/History.h
put cycle src/model/History.cpp History.h List.h
expect cycle 1 "include cycle among 2 units: src/model/History src/model/List"
expect cycle 1 "src/model/History.cpp includes List.h"
expect cycle 1 "src/model/List.h includes History.h"

# The same, through a third unit and a relative path.
put ring src/session/A.h B.h
put ring src/session/B.h sub/C.h
put ring src/session/sub/C.h ../A.h
expect ring 1 "src/session/A -> src/session/B -> src/session/sub/C -> src/session/A"

# A lower folder includes from a higher one, and from one beside it.
put up src/model/Device.cpp Tree.h Port.h
put up src/views/Tree.h
put up src/serial/Port.h
expect up 1 "layers: src/model/Device.cpp (model) includes src/views/Tree.h (views, above it)"
expect up 1 "layers: src/model/Device.cpp (model) includes src/serial/Port.h (serial, beside it)"

# A folder the layers do not know is a question, not a pass.
put unknown src/newpart/Thing.cpp Table.h
put unknown src/storage/Table.h
expect unknown 1 "unknown folder: newpart"

# A name two folders hold cannot be told apart.
put twice src/shell/Window.cpp Names.h
put twice src/model/Names.h
put twice src/views/Names.h
expect twice 1 "ambiguous: src/shell/Window.cpp includes \"Names.h\""

mkdir -p "$dir/empty"
expect empty 2 "no sources"

[ "$failed" -eq 0 ] && echo "deps_check finds what it should"
exit "$failed"
