#!/usr/bin/env bash
# `cmake --install` of a build to a fresh prefix: the installed gaugehost
# runs, and draws a gauge from the installed modules; the previews are there.
# usage: install_test.sh BUILD_DIR
set -uo pipefail
build="$1"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --build "$build" --target previews >/dev/null || fail "the previews could not be drawn"
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
tool="$prefix/bin/gaugehost"
data="$prefix/share/gauges"
# grep reads all of it: one that stopped at the match would leave the tool
# writing into a closed pipe, which pipefail takes for a failure.
"$tool" --help | grep "gaugehost render" >/dev/null || fail "the installed gaugehost does not run --help"
for module in navrecv ampmeter; do [ -f "$data/$module.gau" ] || fail "no $data/$module.gau"; done
[ -f "$data/preview/index.html" ] || fail "no previews in $data/preview"
[ -s "$data/preview/flight.webp" ] || fail "no animation of the shipped panel in $data/preview"
[ "$(find "$data/preview" -name '*.png' | wc -l)" -ge 15 ] || fail "fewer than 15 previews in $data/preview"
"$tool" render "$data/navrecv.gau" ki204 773=1 45=90 -o "$prefix/ki204.png" >/dev/null ||
  fail "the installed gaugehost cannot draw from the installed module"
[ -s "$prefix/ki204.png" ] || fail "no picture written"
echo "installed to a fresh prefix: bin/gaugehost, share/gauges/ with the modules and $(find "$data/preview" -name '*.png' | wc -l) previews"
