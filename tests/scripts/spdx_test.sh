#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/spdx.sh on a small tree of every kind of file it meets: where the
# licence line goes (after a shebang and a coding line, into an empty file,
# under a shebang without a final newline), which files it leaves alone (a
# line already there, corpora, data and documentation), that a second run
# changes nothing, and that --check tells the two states apart.
set -euo pipefail
script=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"
mkdir -p scripts src fuzz/corpus/seed .ci
cp "$script" scripts/spdx.sh

fail() {
  echo "spdx_test: $*" >&2
  exit 1
}

printf '// What the file is for.\n#include <x>\n' > src/a.cpp
printf '' > src/empty.h
printf 'project(x)\n' > CMakeLists.txt
printf '#!/usr/bin/env bash\necho hi\n' > scripts/run.sh
chmod 755 scripts/run.sh
printf '#!/bin/sh' > scripts/bare.sh
printf '#!/bin/sh\nexit 0\n' > .ci/run
printf '#!/usr/bin/env python3\n# -*- coding: utf-8 -*-\nprint(1)\n' > scripts/tool.py
printf '#include <y>\n// SPDX-License-Identifier: MIT\nint x;\n' > src/theirs.h
printf '#!/bin/sh\n' > fuzz/corpus/seed/input
printf 'notes\n' > README.md

status=0
out=$(bash scripts/spdx.sh --check 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "--check on unmarked files exited $status"
grep -q '^src/a.cpp: no licence line' <<< "$out" || fail "--check: $out"
if grep -q 'theirs.h\|corpus\|README' <<< "$out"; then fail "--check listed: $out"; fi

bash scripts/spdx.sh > /dev/null
l='SPDX-License-Identifier: GPL-3.0-or-later'
expect() {
  local file=$1 want=$2
  [ "$(cat "$file"; echo .)" = "$(printf '%b' "$want"; echo .)" ] ||
    fail "$file is now: $(cat "$file")"
}
expect src/a.cpp "// $l\n// What the file is for.\n#include <x>\n"
expect src/empty.h "// $l\n"
expect CMakeLists.txt "# $l\nproject(x)\n"
expect scripts/run.sh "#!/usr/bin/env bash\n# $l\necho hi\n"
expect scripts/bare.sh "#!/bin/sh\n# $l\n"
expect .ci/run "#!/bin/sh\n# $l\nexit 0\n"
expect scripts/tool.py "#!/usr/bin/env python3\n# -*- coding: utf-8 -*-\n# $l\nprint(1)\n"
expect src/theirs.h '#include <y>\n// SPDX-License-Identifier: MIT\nint x;\n'
expect fuzz/corpus/seed/input '#!/bin/sh\n'
expect README.md 'notes\n'
[ -x scripts/run.sh ] || fail "run.sh is no longer executable"

before=$(find . -type f -exec md5sum {} + | sort)
again=$(bash scripts/spdx.sh)
[ -z "$again" ] || fail "a second run changed: $again"
[ "$(find . -type f -exec md5sum {} + | sort)" = "$before" ] || fail "a second run changed files"
bash scripts/spdx.sh --check > /dev/null || fail "--check fails on a marked tree"

status=0
bash scripts/spdx.sh --frobnicate 2> /dev/null || status=$?
[ "$status" -eq 2 ] || fail "wrong usage exited $status"
echo "spdx script ok"
