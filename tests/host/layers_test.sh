#!/usr/bin/env bash
# The layering check passes on the host as it stands, and fails, naming the
# file and line, on a copy with an include that runs back up a layer and on
# one with two files that include each other.
# usage: layers_test.sh SOURCE_DIR
set -euo pipefail
src="$1"
check="$src/tools/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

"$check" "$src" || { echo "FAIL: the host's own includes are out of place"; failures=$((failures + 1)); }

refused() {  # WHAT PATTERN: the check on $work/copy must exit 1 and print PATTERN
  local out status=0
  out=$("$check" "$work/copy" 2>&1) || status=$?
  if [ "$status" != 1 ] || ! grep -qE "$2" <<<"$out"; then
    echo "FAIL: $1: exit $status, printed:"; echo "$out"; failures=$((failures + 1))
  fi
}
fresh() { rm -rf "$work/copy"; mkdir -p "$work/copy/tools"; cp -r "$src/host" "$work/copy/"; cp "$check" "$work/copy/tools/"; }

fresh
echo '#include "host/panel/panel.h"' >>"$work/copy/host/draw/blit.h"
refused "an include up a layer" '^host/draw/blit\.h:[0-9]+: includes host/panel/panel\.h: draw includes panel, a layer above it$'

fresh
echo '#include "host/module/gauge_calls.h"' >>"$work/copy/host/module/module_instance.h"
refused "two files that include each other" 'files that include each other: .*host/module/(module_instance|gauge_calls) -> '

fresh
mkdir "$work/copy/host/extra" && echo '#include "host/base/hex.h"' >"$work/copy/host/extra/x.h"
refused "a folder of no layer" '^host/extra/x\.h: a file of no layer'

[ $failures = 0 ] && echo "the layering check holds and refuses what runs back up"
exit $((failures > 0))
