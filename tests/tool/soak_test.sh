#!/usr/bin/env bash
# A bounded soak of each module (20,000 steps a gauge), then the soak of
# deliberately broken modules: each must stop at its first step with a
# violation, print the steps that led there, and fail the same way when
# those steps are replayed.
# usage: soak_test.sh GAUGEHOST MODULE_DIR [STEPS_PER_GAUGE]
set -uo pipefail
tool="$1"
modules="$2"
per_gauge="${3:-20000}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

for module in navrecv ampmeter; do
  gauges=$("$tool" list "$modules/$module.gau" | wc -l)
  if ! "$tool" soak "$modules/$module.gau" --steps $((per_gauge * gauges)) --seed 1 2>"$work/progress"; then
    echo "FAIL: soak of $module.gau"; tail -n 3 "$work/progress"; failures=$((failures + 1))
  fi
done

# The shipped panel: all five gauges of both modules on one simulator (a
# gauge's worth of steps: the modules' own soaks go deep).
modules_path="$(cd "$modules" && pwd)"
mkdir "$work/panels"
cp "$(dirname "${BASH_SOURCE[0]}")/../../panels/flight.toml" "$work/panels/"
ln -s "$modules_path" "$work/dist"
if ! "$tool" soak "$work/panels/flight.toml" --steps "$per_gauge" --seed 1 2>"$work/progress"; then
  echo "FAIL: soak of the shipped panel"; tail -n 3 "$work/progress"; failures=$((failures + 1))
fi
# A broken module beside a good one: the violation is the broken gauge's,
# and its steps replay on the panel.
printf 'size = [600, 300]\n[[gauge]]\nmodule = "%s"\nname = "ki204"\nat = [0, 0]\n[[gauge]]\nmodule = "%s"\nname = "broken"\nat = [300, 0]\n' \
  "$modules_path/navrecv.gau" "$modules_path/broken_record_write.gau" >"$work/broken.toml"
if "$tool" soak "$work/broken.toml" --steps 1000 --seed 2 >"$work/steps" 2>"$work/error" ||
   ! grep -qF "broken: the module changed byte 8 of element 1" "$work/error" ||
   "$tool" soak "$work/broken.toml" --replay "$work/steps" >/dev/null 2>&1; then
  echo "FAIL: soak of a panel with a broken module:"; cat "$work/error" "$work/steps"; failures=$((failures + 1))
fi

# broken module | what the violation must say
broken=(
  "broken_cdecl|removed 0 bytes of arguments"
  "broken_record_write|the module changed byte 8 of element 1"
)
for entry in "${broken[@]}"; do
  IFS='|' read -r module says <<<"$entry"
  if "$tool" soak "$modules/$module.gau" --steps 1000 --seed 2 >"$work/steps" 2>"$work/error"; then
    echo "FAIL: soak of $module.gau passed"; failures=$((failures + 1)); continue
  fi
  if ! grep -qF "$says" "$work/error" || ! grep -q "^frame broken$" "$work/steps"; then
    echo "FAIL: soak of $module.gau:"; cat "$work/error" "$work/steps"; failures=$((failures + 1)); continue
  fi
  if "$tool" soak "$modules/$module.gau" --replay "$work/steps" >/dev/null 2>"$work/replayed" ||
     ! grep -qF "$says" "$work/replayed"; then
    echo "FAIL: replay of the steps of $module.gau:"; cat "$work/replayed"; failures=$((failures + 1)); continue
  fi
  echo "soak of $module.gau stops and replays: $(cat "$work/error")"
done

# A violation late in a sequence is shrunk to the steps it needs: here the
# one frame among a hundred sets before it.
{ for _ in $(seq 100); do echo "set 773 1"; done; echo "frame broken"; echo "draw broken"; } >"$work/long"
if "$tool" soak "$modules/broken_record_write.gau" --replay "$work/long" >"$work/shrunk" 2>"$work/error" ||
   ! grep -qF "violation at step 101" "$work/error" || [ "$(grep -vc '^#' "$work/shrunk")" != 1 ] ||
   ! grep -q "^frame broken$" "$work/shrunk"; then
  echo "FAIL: a violation at step 101 was not shrunk to its one frame:"; cat "$work/error" "$work/shrunk"
  failures=$((failures + 1))
fi

# The soak keeps no step it has run: 300,000 steps take about the memory
# of 20,000 (at most 1.5 times).
peak() { /usr/bin/time -f %M "$tool" soak "$modules/ampmeter.gau" --steps "$1" --seed 3 2>&1 >/dev/null | tail -n 1; }
small=$(peak 20000) large=$(peak 300000)
if [ -z "$small" ] || [ -z "$large" ] || [ $((large * 2)) -gt $((small * 3)) ]; then
  echo "FAIL: soak memory grows with its steps: ${small} KB at 20,000, ${large} KB at 300,000"; failures=$((failures + 1))
else
  echo "soak memory: ${small} KB at 20,000 steps, ${large} KB at 300,000"
fi

printf 'frame ki204\nfrmae ki204\n' >"$work/typo"
if "$tool" soak "$modules/navrecv.gau" --replay "$work/typo" 2>"$work/error" >/dev/null ||
   ! grep -qF "typo:2: not a step: 'frmae ki204'" "$work/error"; then
  echo "FAIL: a typo in a replay file is not reported by line:"; cat "$work/error"; failures=$((failures + 1))
fi

[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
