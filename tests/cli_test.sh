#!/usr/bin/env bash
# The command-line tool as a user meets it: each bad input gets one clear
# line and a non-zero exit; a good render writes its PNG.
set -u
tool="$1"
modules="$2"
gau="$modules/ampmeter.gau"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect <exit status: 0 or nonzero> <text the output must contain> -- <args...>
expect() {
  local want="$1" text="$2"
  shift 3
  local out status
  out=$("$tool" "$@" 2>&1)
  status=$?
  if { [ "$want" = 0 ] && [ $status -ne 0 ]; } || { [ "$want" != 0 ] && [ $status -eq 0 ]; }; then
    echo "FAIL: gaugehost $*: exit $status"; echo "$out"; failures=$((failures + 1)); return
  fi
  if ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL: gaugehost $*: output lacks '$text':"; echo "$out"; failures=$((failures + 1)); return
  fi
  if [ "$want" != 0 ] && [ "$(wc -l <<<"$out")" -ne 1 ]; then
    echo "FAIL: gaugehost $*: error is not one line:"; echo "$out"; failures=$((failures + 1)); return
  fi
  echo "ok: gaugehost $*"
}

printf 'not a module\n' >"$work/notes.gau"
head -c 300 "$gau" >"$work/cut.gau"

expect 1 "missing.gau" -- list "$work/missing.gau"
expect 1 "notes.gau" -- list "$work/notes.gau"
expect 1 "cut.gau" -- list "$work/cut.gau"
expect 1 'no gauge "ki204"' -- render "$gau" ki204
expect 1 "352=abc" -- render "$gau" ampmeter 352=abc
expect 1 "=4366" -- render "$gau" ampmeter =4366
expect 1 "--frames" -- render "$gau" ampmeter --frames x
expect 0 "ampmeter  version 610" -- list "$gau"
expect 0 "calibration table" -- records "$gau" ampmeter
expect 0 "amps.png" -- render "$gau" ampmeter 352=4366 -o "$work/amps.png"
if ! [ -s "$work/amps.png" ] || [ "$(head -c 4 "$work/amps.png" | tail -c 3)" != "PNG" ]; then
  echo "FAIL: render wrote no PNG"; failures=$((failures + 1))
fi

[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
