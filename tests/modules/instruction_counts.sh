#!/usr/bin/env bash
# Holds the exact guest instruction counts of every unit `gaugehost bench`
# counts (passes, callbacks, knob steps, the ammeter's routines) against the
# committed tests/modules/instruction_counts.txt. The counts are the same on every
# machine, so this checks the code, not the machine:
#   - a count that rises, a unit that is gone or a unit not yet recorded
#     fails, naming the unit, the old and the new count;
#   - a count that falls passes and says so; record it on purpose with
#     --update, which writes the counts that fell and the new units back.
#     A rise is recorded only with --update --allow-rise.
# usage: tests/modules/instruction_counts.sh [--update [--allow-rise]] GAUGEHOST MODULE_DIR [COUNTS_FILE]
#   e.g. tests/modules/instruction_counts.sh --update build/native/tools/gaugehost/gaugehost build/modules
set -uo pipefail
update=0 allow_rise=0
while [ $# -gt 0 ] && [[ "$1" == --* ]]; do
  case "$1" in
    --update) update=1 ;;
    --allow-rise) allow_rise=1 ;;
    *) echo "usage: $0 [--update [--allow-rise]] GAUGEHOST MODULE_DIR [COUNTS_FILE]" >&2; exit 2 ;;
  esac
  shift
done
if [ $# -lt 2 ]; then
  echo "usage: $0 [--update [--allow-rise]] GAUGEHOST MODULE_DIR [COUNTS_FILE]" >&2
  exit 2
fi
tool="$1" modules="$2"
file="${3:-$(dirname "${BASH_SOURCE[0]}")/instruction_counts.txt}"

# "gauge | unit | count" for each row of the bench's counting table.
measured=$("$tool" bench "$modules/navrecv.gau" "$modules/ampmeter.gau" --counts) || exit 1
rows=$(awk 'NR > 1 && NF >= 3 {
  count = $NF; gsub(",", "", count); unit = $2
  for (i = 3; i < NF; ++i) unit = unit " " $i
  print $1 " | " unit " | " count }' <<<"$measured")
if [ -z "$rows" ] || grep -qvE '^[a-z0-9]+ \| [a-z0-9 ,()]+ \| [0-9]+$' <<<"$rows"; then
  echo "FAIL: the bench's counting table is not rows of gauge, unit and count:"; echo "$measured"; exit 1
fi

declare -A old new
order=()
if [ -f "$file" ]; then
  while IFS='|' read -r gauge unit count; do
    key="$(echo $gauge) | $(echo $unit)"
    old[$key]=$(echo $count)
  done < <(grep -v '^#' "$file" | grep -v '^$')
fi
while IFS='|' read -r gauge unit count; do
  key="$(echo $gauge) | $(echo $unit)"
  new[$key]=$(echo $count)
  order+=("$key")
done <<<"$rows"

failures=0 fell=0
for key in "${order[@]}"; do
  if [ -z "${old[$key]:-}" ]; then
    echo "new unit: $key: ${new[$key]} (not recorded yet)"; [ $update = 1 ] || failures=$((failures + 1))
  elif [ "${new[$key]}" -gt "${old[$key]}" ]; then
    echo "ROSE: $key: ${old[$key]} -> ${new[$key]} (+$((new[$key] - old[$key])))"
    [ $update = 1 ] && [ $allow_rise = 1 ] || failures=$((failures + 1))
  elif [ "${new[$key]}" -lt "${old[$key]}" ]; then
    echo "fell: $key: ${old[$key]} -> ${new[$key]} ($((new[$key] - old[$key])))"; fell=$((fell + 1))
  fi
done
for key in "${!old[@]}"; do
  if [ -z "${new[$key]:-}" ]; then
    echo "GONE: $key: ${old[$key]} (no longer counted)"; [ $update = 1 ] || failures=$((failures + 1))
  fi
done

if [ $update = 1 ]; then
  if [ $failures -ne 0 ]; then echo "not written: a count rose (--allow-rise records it)"; exit 1; fi
  {
    echo "# Exact guest instructions per call of each unit gaugehost bench counts, for"
    echo "# navrecv.gau and ampmeter.gau; tests/modules/instruction_counts.sh fails when one rises."
    echo "# Written by: tests/modules/instruction_counts.sh --update GAUGEHOST MODULE_DIR"
    echo "# gauge | unit | instructions"
    for key in "${order[@]}"; do echo "$key | ${new[$key]}"; done
  } >"$file"
  echo "wrote ${#order[@]} counts to $file"
  exit 0
fi
if [ $failures -ne 0 ]; then
  echo "FAIL: $failures instruction counts rose or changed units; see above"
  exit 1
fi
echo "instruction counts: ${#order[@]} units, none rose, $fell fell"
[ $fell = 0 ] || echo "record the counts that fell with: tests/modules/instruction_counts.sh --update GAUGEHOST MODULE_DIR"
exit 0
