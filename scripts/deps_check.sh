#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The include graph of the sources, checked two ways:
#
# - no include cycle between units (a unit is a header with its source file:
#   Foo.h and Foo.cpp); a unit whose source includes a header that, directly
#   or through others, includes the unit's own header is tangled with it;
# - no folder includes a header of a folder above or beside it in the layers
#   below (a folder may include from its own layer's folder and any lower
#   layer only).
#
# Every cycle (with the includes that make it) and every include against the
# layers is printed; the exit status is 1 when there is any, else 0.
#
#     bash scripts/deps_check.sh [SOURCE_ROOT]
#
# Needs bash, find, grep and a POSIX awk only.
set -euo pipefail

root=${1:-"$(dirname "$0")/.."}
cd "$root"

# Lowest first. The order of the libraries' links in CMake: the storage and
# the operating-system layer at the bottom, then the port objects and the
# data model, the link threads (and beside them the window's client of the
# service, which knows the service by its HTTP documents only), the session,
# the notification channels, the supervision service, and the windows above
# them.
# A folder is src/NAME, tools/NAME or sim.
layers='
storage platform notice
serial model sim tools/sdbtool
link console
session
notify
supervision
web
reports
dialogs trendview
views
shell tools/tvsupervisor-cli tools/tvsupervisord
tools/check_tvsupervisor
'

roots=()
for d in src tools sim; do
  if [ -d "$d" ]; then roots+=("$d"); fi
done
files=
if [ ${#roots[@]} -gt 0 ]; then
  files=$(find "${roots[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) |
    LC_ALL=C sort)
fi
[ -n "$files" ] || {
  echo "deps_check: no sources under $(pwd)" >&2
  exit 2
}

# "FILE<TAB>INCLUDED NAME" for every quoted include.
# shellcheck disable=SC2086
includes=$(grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' $files |
  sed -E 's/^([^:]*):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1\t\2/' || true)

{
  printf '%s\n' "$layers" | sed '/^$/d' | sed 's/^/L\t/'
  printf '%s\n' "$files" | sed 's/^/F\t/'
  printf '%s\n' "$includes" | sed '/^$/d' | sed 's/^/I\t/'
} | LC_ALL=C awk -F'\t' '
function dir(p,   i) { i = match(p, /\/[^\/]*$/); return i ? substr(p, 1, i - 1) : "." }
function base(p) { sub(/^.*\//, "", p); return p }
function unit(p) { sub(/\.[^.\/]*$/, "", p); return p }
function folder(p,   parts, n) {
    n = split(p, parts, "/")
    if (parts[1] == "sim") return "sim"
    if (parts[1] == "src" && n > 2) return parts[2]
    if (parts[1] == "tools" && n > 2) return "tools/" parts[2]
    return parts[1]
}
# Collapses "a/b/../c" and "./" so that paths compare.
function tidy(p,   parts, n, i, out, k, res) {
    n = split(p, parts, "/")
    k = 0
    for (i = 1; i <= n; i++) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == ".." && k > 0 && out[k] != "..") { k--; continue }
        out[++k] = parts[i]
    }
    res = ""
    for (i = 1; i <= k; i++) res = res (i > 1 ? "/" : "") out[i]
    return res
}
# As the compiler looks: beside the including file, then along the include
# path, which is every library folder; "" when the file is not ours.
function resolve(from, name,   p) {
    p = tidy(dir(from) "/" name)
    if (p in isFile) return p
    if (name ~ /\//) {
        if (tidy(name) in isFile) return tidy(name)
        return ""
    }
    if (byName[name] > 1) {
        ambiguous[from "\t" name] = 1
        return ""
    }
    if (byName[name] == 1) return onlyFile[name]
    return ""
}

$1 == "L" {
    ++layerCount
    n = split($2, names, " ")
    for (i = 1; i <= n; i++) rank[names[i]] = layerCount
    next
}
$1 == "F" {
    isFile[$2] = 1
    fileCount++
    byName[base($2)]++
    onlyFile[base($2)] = $2
    u = unit($2)
    if (!(u in isUnit)) { isUnit[u] = 1; units[++unitCount] = u }
    next
}
$1 == "I" {
    to = resolve($2, $3)
    if (to == "") next
    includeCount++
    a = unit($2); b = unit(to)
    if (a != b && !((a, b) in edge)) {
        edge[a, b] = $2 " includes " $3
        adjacency[a] = adjacency[a] " " b
    }
    fa = folder($2); fb = folder(to)
    if (fa != fb) {
        if (!(fa in rank)) unranked[fa] = 1
        else if (!(fb in rank)) unranked[fb] = 1
        else if (rank[fb] >= rank[fa])
            layering[++layerFaults] = $2 " (" fa ") includes " to " (" fb ", " \
                (rank[fb] > rank[fa] ? "above" : "beside") " it)"
    }
    next
}

# Tarjan: the strongly connected components of the unit graph.
function connect(v,   list, n, i, w) {
    index_[v] = lowlink[v] = ++counter
    stack[++top] = v
    onStack[v] = 1
    n = split(adjacency[v], list, " ")
    for (i = 1; i <= n; i++) {
        w = list[i]
        if (!(w in index_)) {
            connect(w)
            if (lowlink[w] < lowlink[v]) lowlink[v] = lowlink[w]
        } else if (onStack[w] && index_[w] < lowlink[v]) lowlink[v] = index_[w]
    }
    if (lowlink[v] == index_[v]) {
        ++components
        do {
            w = stack[top--]
            onStack[w] = 0
            component[w] = components
            size[components]++
            member[components, size[components]] = w
        } while (w != v)
    }
}

# The shortest way from `s` back to itself inside its component, as
# "s -> ... -> s" with the includes that make each step.
function cycle(s,   queue, head, tail, seen, from, v, list, n, i, w, path, why, c) {
    c = component[s]
    head = 1; tail = 0
    n = split(adjacency[s], list, " ")
    for (i = 1; i <= n; i++) {
        w = list[i]
        if (component[w] != c || (w in seen)) continue
        seen[w] = 1; from[w] = s; queue[++tail] = w
    }
    while (head <= tail) {
        v = queue[head++]
        if ((v, s) in edge) break
        n = split(adjacency[v], list, " ")
        for (i = 1; i <= n; i++) {
            w = list[i]
            if (component[w] != c || (w in seen)) continue
            seen[w] = 1; from[w] = v; queue[++tail] = w
        }
    }
    path = s
    why = "      " edge[v, s]
    covered[s] = 1
    while (v != s) {
        covered[v] = 1
        path = v " -> " path
        why = "      " edge[from[v], v] "\n" why
        v = from[v]
    }
    return "  " s " -> " path "\n" why "\n"
}

END {
    for (i = 1; i <= unitCount; i++)
        if (!(units[i] in index_)) connect(units[i])

    printf "deps_check: %d files, %d units, %d includes of our own headers\n",
        fileCount, unitCount, includeCount

    # Each tangle once, with its members in path order and, for every
    # member no cycle printed so far goes through, the shortest cycle
    # through it, so that every include to undo is named.
    cycles = 0
    for (c = 1; c <= components; c++) {
        if (size[c] < 2) continue
        cycles++
        for (i = 1; i <= size[c]; i++) {
            sorted[i] = member[c, i]
            for (j = i; j > 1 && sorted[j] < sorted[j - 1]; j--) {
                t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t
            }
        }
        list = ""
        for (i = 1; i <= size[c]; i++) list = list " " sorted[i]
        printf "include cycle among %d units:%s\n", size[c], list
        for (i = 1; i <= size[c]; i++)
            if (!(sorted[i] in covered)) printf "%s", cycle(sorted[i])
    }
    for (k in ambiguous) {
        split(k, parts, "\t")
        printf "ambiguous: %s includes \"%s\", which names more than one file\n", parts[1], parts[2]
        problems++
    }
    for (f in unranked) {
        printf "unknown folder: %s is in no layer of scripts/deps_check.sh\n", f
        problems++
    }
    for (i = 1; i <= layerFaults; i++) print "layers: " layering[i]

    problems += cycles + layerFaults
    if (problems == 0) {
        print "deps_check: no include cycle, every folder includes from below it"
        exit 0
    }
    printf "deps_check: %d include cycle(s), %d include(s) against the layers\n", cycles, layerFaults
    exit 1
}
'
