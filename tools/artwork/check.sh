#!/usr/bin/env bash
# check.sh <source-root> <build-dir>
#
# Builds the artwork generator natively into <build-dir>, redraws every bitmap
# into a temporary folder, checks their layout, and compares them byte for
# byte with the committed files under <source-root>/res. Exits non-zero and
# names each file that differs, is missing, or is no longer generated;
# tools/artwork/regen.sh rewrites exactly those.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <source-root> <build-dir>" >&2
  exit 2
fi
src=$(cd "$1" && pwd)
build=$2
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_generator "$src" "$build" || exit 1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
draw "$build" "$out"

status=0
mapfile -t generated < <(generated_bitmaps "$out")
for file in "${generated[@]}"; do
  if [ ! -f "$src/res/$file" ]; then
    echo "MISSING: res/$file is not committed"
    status=1
  elif ! cmp -s "$out/$file" "$src/res/$file"; then
    echo "DIFFERS: res/$file ($(cmp "$out/$file" "$src/res/$file" 2>&1 | head -n 1 || true))"
    status=1
  fi
done
while IFS= read -r file; do
  echo "STALE: res/$file is no longer generated"
  status=1
done < <(stale_bitmaps "$src" "$out")

if [ $status = 0 ]; then
  echo "check.sh: ${#generated[@]} bitmaps match res/"
else
  echo "check.sh: committed bitmaps are out of date: run tools/artwork/regen.sh, then commit res/" >&2
fi
exit $status
