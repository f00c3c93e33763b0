#!/usr/bin/env bash
# check.sh <source-root> <build-dir>
#
# Builds the artwork generator natively into <build-dir>, redraws every bitmap
# into a temporary folder, checks their layout, and compares them byte for
# byte with the committed files under <source-root>/res. Exits non-zero and
# names each file that differs, is missing, or is no longer generated.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <source-root> <build-dir>" >&2
  exit 2
fi
src=$(cd "$1" && pwd)
build=$2

# A host build even when called from a cross build: drop any toolchain the
# caller's environment points at.
if ! log=$(env -u CMAKE_TOOLCHAIN_FILE -u CC -u CXX -u CXXFLAGS -u LDFLAGS \
    cmake -G Ninja -S "$src/tools/artwork" -B "$build" -DCMAKE_CXX_COMPILER="${ARTWORK_CXX:-g++}" 2>&1 &&
    cmake --build "$build" 2>&1); then
  echo "$log" >&2
  echo "check.sh: building the artwork generator failed" >&2
  exit 1
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/artwork" "$out" >/dev/null
"$build/layout_test" "$out"

status=0
mapfile -t generated < <(cd "$out" && find . -type f -name '*.bmp' | sed 's|^\./||' | sort)
for file in "${generated[@]}"; do
  if [ ! -f "$src/res/$file" ]; then
    echo "MISSING: res/$file is not committed (run tools/artwork/regen.sh)"
    status=1
  elif ! cmp -s "$out/$file" "$src/res/$file"; then
    echo "DIFFERS: res/$file ($(cmp "$out/$file" "$src/res/$file" 2>&1 | head -n 1 || true))"
    status=1
  fi
done
# Bitmaps left behind in a generated module's folder.
for dir in $(printf '%s\n' "${generated[@]}" | xargs -n1 dirname | sort -u); do
  while IFS= read -r committed; do
    file="$dir/$(basename "$committed")"
    if [ ! -f "$out/$file" ]; then
      echo "STALE: res/$file is no longer generated"
      status=1
    fi
  done < <(find "$src/res/$dir" -maxdepth 1 -type f -name '*.bmp' 2>/dev/null | sort)
done

if [ $status = 0 ]; then
  echo "check.sh: ${#generated[@]} bitmaps match res/"
else
  echo "check.sh: committed bitmaps are out of date; tools/artwork/regen.sh rewrites them" >&2
fi
exit $status
