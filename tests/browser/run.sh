#!/usr/bin/env bash
# Runs the live bench's tests: the page in Debian's chromium through
# playwright-core, and the server under random and malformed requests.
# usage: tests/browser/run.sh GAUGEHOST MODULES_DIR [SCREENSHOT.png]
#        tests/browser/run.sh --install   only installs what the tests need
# TESTS names the test files to run (default: all of them).
# Installs playwright-core from the lock file when it is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ ! -d "$here/node_modules/playwright-core" ] || [ "$here/package-lock.json" -nt "$here/node_modules/.package-lock.json" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
[ "${1:-}" = --install ] && exit 0
gaugehost="$(realpath "$1")"
modules="$(realpath "$2")"
screenshot="${3:+$(realpath -m "$3")}"
cd "$here"
GAUGEHOST="$gaugehost" GAUGE_MODULES="$modules" SCREENSHOT="$screenshot" node --test \
  ${TESTS:-bench_clicks.test.mjs bench_variables.test.mjs bench_record.test.mjs bench_faults.test.mjs bench_layout.test.mjs bench_figures.test.mjs bench_pages.test.mjs bench_edit.test.mjs display.test.mjs feed.test.mjs server_memory.test.mjs access.test.mjs server_limits.test.mjs robustness.test.mjs}
