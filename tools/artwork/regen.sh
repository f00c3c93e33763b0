#!/usr/bin/env bash
# regen.sh [build-dir]
#
# Builds the artwork generator natively and rewrites the committed bitmaps
# under res/. The new files are drawn into a temporary folder and checked
# with the layout test first, so a failing run leaves res/ untouched.
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
build=${1:-$tmp/build}

env -u CMAKE_TOOLCHAIN_FILE -u CC -u CXX -u CXXFLAGS -u LDFLAGS \
  cmake -G Ninja -S "$src/tools/artwork" -B "$build" -DCMAKE_CXX_COMPILER="${ARTWORK_CXX:-g++}" >/dev/null
cmake --build "$build" >/dev/null

"$build/artwork" "$tmp/out" >/dev/null
"$build/layout_test" "$tmp/out"
(cd "$tmp/out" && find . -type f -name '*.bmp' | sed 's|^\./||' | sort) | while IFS= read -r file; do
  mkdir -p "$src/res/$(dirname "$file")"
  cp "$tmp/out/$file" "$src/res/$file"
  echo "res/$file"
done
