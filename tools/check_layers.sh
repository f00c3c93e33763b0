#!/usr/bin/env bash
# The host's layers held: each folder of host/ includes only its own folder
# and the folders below it, no two files include each other (a file and its
# header counted as one), and the host includes nothing of the tool's or the
# tests'. Prints each include that breaks this, with its file and line, and
# exits 1; exits 0 when there is none.
# usage: tools/check_layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}"

# Lowest first; the one-module facade (host/module_host.*) sits between the
# drawing and the feed, since a panel is made of such hosts.
layers="base load emulate records sim module draw facade feed panel steps"

find host -name '*.h' -o -name '*.cpp' | sort | xargs grep -n '^#include "' /dev/null | awk -v layers="$layers" '
function layer_of(path,   parts, n) {
  n = split(path, parts, "/")
  if (n == 2) return (path ~ /^host\/module_host\.(h|cpp)$/) ? "facade" : "?"
  return parts[2]
}
function unit_of(path) { sub(/\.(h|cpp)$/, "", path); return path }
function visit(u,   i, v) {
  state[u] = 1
  for (i = 1; i <= nedges[u]; i++) {
    v = edge[u, i]
    if (state[v] == 1) { cycle_at = v; cycle = u " -> " v; return 1 }
    if (state[v] == 0 && visit(v)) { if (cycle_at != "") cycle = u " -> " cycle; if (u == cycle_at) cycle_at = ""; return 1 }
  }
  state[u] = 2
  return 0
}
BEGIN {
  n = split(layers, names, " ")
  for (i = 1; i <= n; i++) rank[names[i]] = i
  failures = 0
}
{
  # grep -n: FILE:LINE:#include "TARGET"
  split($0, f, ":")
  file = f[1]; line = f[2]
  target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
  from = layer_of(file)
  if (!(from in rank)) {
    if (!(file in unplaced)) { print file ": a file of no layer (give its folder a place in tools/check_layers.sh)"; failures++ }
    unplaced[file] = 1
    next
  }
  if (target !~ /^host\//) {
    if (target ~ /^frame\// && file == "host/records/records_match_modules.cpp") next
    print file ":" line ": includes " target ", which is not the host'"'"'s"; failures++
    next
  }
  to = layer_of(target)
  if (!(to in rank)) { print file ":" line ": includes " target ", a file of no layer"; failures++; next }
  if (rank[to] > rank[from]) {
    print file ":" line ": includes " target ": " from " includes " to ", a layer above it"; failures++
  }
  u = unit_of(file); v = unit_of(target)
  if (u != v && !((u, v) in seen)) { seen[u, v] = 1; edge[u, ++nedges[u]] = v; units[u] = 1; units[v] = 1 }
}
END {
  for (u in units) if (state[u] == 0 && visit(u)) { print "host: files that include each other: " cycle; failures++; break }
  if (failures) { print "the host'"'"'s layers: " failures " include(s) out of place"; exit 1 }
}'
