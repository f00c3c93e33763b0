#!/usr/bin/env bash
# regen.sh [build-dir]
#
# Builds the artwork generator natively and brings the committed bitmaps
# under res/ to what check.sh compares them with: every bitmap drawn is
# written, and every bitmap check.sh calls stale is removed. The new files
# are drawn into a temporary folder and checked with the layout test first,
# so a failing run leaves res/ untouched.
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$src/tools/artwork/common.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
build=${1:-$tmp/build}

build_generator "$src" "$build" >/dev/null || exit 1
draw "$build" "$tmp/out"
mapfile -t stale < <(stale_bitmaps "$src" "$tmp/out")
generated_bitmaps "$tmp/out" | while IFS= read -r file; do
  mkdir -p "$src/res/$(dirname "$file")"
  cp "$tmp/out/$file" "$src/res/$file"
  echo "res/$file"
done
for file in "${stale[@]}"; do
  rm "$src/res/$file"
  echo "removed res/$file"
done
