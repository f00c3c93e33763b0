#!/usr/bin/env bash
# Fuzzes the module loader for a bounded time and fails on any finding.
#
# usage: tests/fuzz/run.sh BUILD_DIR MODULE_DIR [SECONDS]
#   BUILD_DIR   the sanitize build (it holds tests/fuzz/loader_fuzzer)
#   MODULE_DIR  the built modules, the seed corpus
#   SECONDS     how long to fuzz (default 60)
#
# Each run starts from the two modules afresh (its corpus grows in
# BUILD_DIR/fuzz/corpus), so that a run of a minute fuzzes rather than
# replays what earlier runs kept. Prints libFuzzer's summary (inputs run,
# coverage reached). Every input that crashed, hung, ran out of memory or
# tripped a sanitizer is left in BUILD_DIR/fuzz/findings and named; copy it
# into tests/fuzz/regressions/, where the tests replay it, and fix the host.
set -uo pipefail
build="$1"
modules="$2"
seconds="${3:-60}"
fuzzer="$build/tests/fuzz/loader_fuzzer"
[ -x "$fuzzer" ] || { echo "run.sh: no $fuzzer; build the sanitize preset first" >&2; exit 2; }
corpus="$build/fuzz/corpus"
findings="$build/fuzz/findings"
rm -rf "$corpus" "$findings"
mkdir -p "$corpus" "$findings"
cp "$modules"/*.gau "$corpus"/
log="$build/fuzz/log"

# One worker on one core; each input gets 10 s and the whole process 2.5 GB
# (ASan's shadow and quarantine included); inputs up to the larger module's size.
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=1200000 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1
status=$?

echo "fuzz: $(grep -oE 'Loaded [0-9]+ modules +\([0-9]+ inline 8-bit counters\)' "$log" | head -1)"
echo "fuzz: $(grep -E '^#[0-9]+\s+DONE' "$log" | tail -1)"
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" | sed 's/^/fuzz: /'
found=$(ls "$findings")
if [ $status -ne 0 ] || [ -n "$found" ]; then
  echo "fuzz: FAILED (exit $status); the report:"
  grep -E 'ERROR|SUMMARY|runtime error|==[0-9]+==|Test unit written|terminate called' "$log" | head -20
  for f in $found; do echo "fuzz: finding $findings/$f: copy it into tests/fuzz/regressions/ and fix the host"; done
  exit 1
fi
echo "fuzz: no findings in ${seconds} s; corpus of $(ls "$corpus" | wc -l) inputs"
