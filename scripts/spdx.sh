#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The licence line of every source, script and build file the project wrote:
#   bash scripts/spdx.sh           adds it where it is missing
#   bash scripts/spdx.sh --check   lists the files without it, exit 1 if any
# The line is the file's first comment line, after a shebang line (and a
# Python coding line) where there is one. A file that already names a
# licence in an SPDX line near its top is left as it is, so running the
# script again changes nothing. Pictures, data, test corpora and
# documentation have no room for the line; packaging/copyright covers them.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly licence="SPDX-License-Identifier: GPL-3.0-or-later"
# Where the line may already stand: the first lines of the file.
readonly head_lines=5

usage() {
  echo "usage: scripts/spdx.sh [--check]" >&2
  exit 2
}

check=0
if [ $# -eq 1 ] && [ "$1" = "--check" ]; then
  check=1
elif [ $# -ne 0 ]; then
  usage
fi

# Tracked files and new ones not ignored; outside a git checkout (a source
# tarball) every file but the build's.
list_files() {
  if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard
  else
    find . \( -path ./build -o -path ./.git -o -path ./fuzz-work \) -prune -o \
      -type f -printf '%P\0'
  fi
}

# The comment that starts the line in this file: "//" or "#", or nothing
# for a file that takes none.
comment_of() {
  local path=$1 name=${1##*/}
  case $path in
    # Inputs and data of tests and fuzzers, whatever their names, and code
    # that others wrote.
    fuzz/corpus/* | data/* | third_party/* | */third_party/*) return ;;
  esac
  case $name in
    *.h | *.cpp | *.h.in | *.cpp.in) echo "//" ;;
    CMakeLists.txt | *.cmake | *.cmake.in | *.sh | *.bash | *.py) echo "#" ;;
    *.*) ;;
    *)
      # A script without an extension (.ci/run): known by its shebang.
      if grep -Eq '^#!.*[/ ](ba|da)?sh( |$)|^#!.*python' <<< "$(head -n 1 "$path")"; then
        echo "#"
      fi
      ;;
  esac
}

has_line() {
  grep -Eq '^[[:space:]]*(//|#|/\*)[[:space:]]*SPDX-License-Identifier:' \
    <<< "$(head -n "$head_lines" "$1")"
}

# How many leading lines stay above the licence line: a shebang line, and a
# Python coding line after it.
lines_before() {
  local path=$1 first second
  first=$(head -n 1 "$path")
  [[ $first == '#!'* ]] || { echo 0; return; }
  second=$(sed -n 2p "$path")
  if [[ $path == *.py && $second =~ ^#.*coding[:=] ]]; then echo 2; else echo 1; fi
}

insert_line() {
  local path=$1 line=$2 tmp
  tmp=$(mktemp "$path.spdx.XXXXXX")
  awk -v keep="$(lines_before "$path")" -v line="$line" \
    'NR == keep + 1 { print line } { print } END { if (NR <= keep) print line }' \
    "$path" > "$tmp"
  # Keep the file's mode: scripts stay executable.
  chmod --reference="$path" "$tmp"
  mv "$tmp" "$path"
}

missing=0
while IFS= read -r -d '' path; do
  # Deleted but still tracked, or a link to a file listed on its own.
  if [ ! -f "$path" ] || [ -L "$path" ]; then continue; fi
  comment=$(comment_of "$path")
  [ -n "$comment" ] || continue
  has_line "$path" && continue
  if [ "$check" -eq 1 ]; then
    echo "$path: no licence line ($comment $licence)"
    missing=$((missing + 1))
  else
    insert_line "$path" "$comment $licence"
    echo "spdx: $path"
  fi
done < <(list_files)

if [ "$check" -eq 1 ] && [ "$missing" -gt 0 ]; then
  echo "spdx: $missing files without a licence line; run scripts/spdx.sh" >&2
  exit 1
fi
exit 0
