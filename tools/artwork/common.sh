# Sourced by check.sh and regen.sh, so that regen.sh rewrites exactly what
# check.sh compares: the same generator, built the same way, and the same
# set of files.

# build_generator <source-root> <build-dir>: builds the artwork generator
# natively, even when called from a cross build (any toolchain the caller's
# environment points at is dropped). On failure prints the build's log and
# returns 1.
build_generator() {
  local log
  if ! log=$(env -u CMAKE_TOOLCHAIN_FILE -u CC -u CXX -u CXXFLAGS -u LDFLAGS \
      cmake -G Ninja -S "$1/tools/artwork" -B "$2" -DCMAKE_CXX_COMPILER="${ARTWORK_CXX:-g++}" 2>&1 &&
      cmake --build "$2" 2>&1); then
    echo "$log" >&2
    echo "$(basename "$0"): building the artwork generator failed" >&2
    return 1
  fi
}

# draw <build-dir> <out>: draws every bitmap into <out> and checks their layout.
draw() {
  "$1/artwork" "$2" >/dev/null
  "$1/layout_test" "$2"
}

# generated_bitmaps <out>: the bitmaps drawn into <out>, relative to it, sorted.
generated_bitmaps() {
  (cd "$1" && find . -type f -name '*.bmp' | sed 's|^\./||' | sort)
}

# stale_bitmaps <source-root> <out>: committed bitmaps under res/, in a folder
# the generator draws into, that it no longer draws; relative to res/.
stale_bitmaps() {
  local dir committed file
  for dir in $(generated_bitmaps "$2" | xargs -n1 dirname | sort -u); do
    while IFS= read -r committed; do
      file="$dir/$(basename "$committed")"
      [ -f "$2/$file" ] || echo "$file"
    done < <(find "$1/res/$dir" -maxdepth 1 -type f -name '*.bmp' 2>/dev/null | sort)
  done
}
