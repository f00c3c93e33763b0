#!/usr/bin/env bash
# Builds everything and runs every test: the modules, the stand-in host and
# its tool, and a check that the committed artwork is what the generator
# draws; then the host, the tool and the tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer, with the module loader fuzzed for a minute;
# a bounded soak of each module and of the shipped panel; and the live bench
# in chromium, its server also under random requests while sanitized.
# Arguments go to both ctest runs (e.g. -R ammeter).
#
# Work that waits (package downloads, the browser tests' pauses) runs beside
# work that computes: the modules build while the native build's packages
# install, the browser and clang packages install while the native build
# runs, and the sanitize build, at the lowest priority, takes
# the processor time the native suite and the browser tests leave; then it
# finishes at full priority, and the fuzzing minute runs on one core from
# the moment the fuzzer is linked while the rest of the build and the
# sanitized suite take the other.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

started=$SECONDS
# The compilers' heaps (and the tests') on transparent huge pages: on this
# kind of virtual machine a page fault is dear, and a compiler touches a
# great deal of fresh memory. The native build takes 10 to 20 % less
# processor time so.
export GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1
# The processor time (user and system) of the commands this shell has
# waited for, from bash's `times`, run in this shell itself: in a command
# substitution it would count a subshell's children.
cpu_mark=0
at() {
  local user system tenths
  times >build/.times
  { read -r _ _; read -r user system; } <build/.times
  tenths=$(awk -v u="$user" -v s="$system" 'function sec(t) { split(t, p, "m"); return p[1] * 60 + p[2] }
    BEGIN { printf "%d", (sec(u) + sec(s)) * 10 }')
  echo "test.sh: $1 at $((SECONDS - started)) s ($(((tenths - cpu_mark) / 10)) s of processor time)"
  cpu_mark=$tenths
}
mkdir -p build

# Each background job in a process group of its own, so that the whole of
# it (its compilers, servers, browser, fuzzer) ends with the script.
set -m
cleanup() {
  local pid
  for pid in $(jobs -p); do kill -- "-$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# A background job's result; its log on failure.
finish() {
  local pid="$1" log="$2" what="$3"
  if ! wait "$pid"; then
    cat "$log"
    echo "test.sh: $what failed (see above)" >&2
    exit 1
  fi
}

# The modules need only the cross compiler: their build starts as soon as
# it is installed, on one compiler, while the native build's packages
# install; then the native build runs beside it, with a compiler for each
# core. The two need nothing of each other until the tests run. Each later
# build also runs one compiler a core: ninja's default of two more costs a
# tenth more processor time, the compilers crowding each other out of the
# caches.
jobs=$(nproc)
tools/install-deps.sh modules
at "the modules' packages in place"
cmake --preset modules >/dev/null
cmake --build --preset modules -j 1 </dev/null >build/modules-build.log 2>&1 &
modules_build=$!
tools/install-deps.sh native
at "the native build's packages in place (the modules building meanwhile)"
(tools/install-deps.sh test && tests/browser/run.sh --install) </dev/null >build/deps.log 2>&1 &
deps=$!

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
finish $modules_build build/modules-build.log "the modules' build"
grep -E "warning|error" build/modules-build.log || true
at "modules, host, tool and tests built"
finish $deps build/deps.log "installing the test packages"
cat build/deps.log
at "the test packages in place (installed meanwhile)"

# The sanitize build, the fuzzer first, at the lowest priority beside the
# native suite and the browser tests: it takes the processor time they
# leave, chiefly while the browser tests wait on their pages.
cmake --preset sanitize >/dev/null
(nice -n 19 cmake --build --preset fuzz -j "$jobs" && nice -n 19 cmake --build --preset sanitize -j "$jobs") \
  </dev/null >build/sanitize-build.log 2>&1 &
sanitize_build=$!

ctest --preset native -j "$(nproc)" "$@"
at "the native suite passed"
# The soak computes while the browser tests mostly wait on their pages; a
# little lower in priority than they, whose pages poll all the while they
# take, and above the sanitize build.
nice -n 10 tests/tool/soak_test.sh build/native/tools/gaugehost/gaugehost build/modules </dev/null >build/soak.log 2>&1 &
soak=$!
# The pages here; the server's robustness test runs on the sanitized
# server below, where it finds more.
TESTS="bench_clicks.test.mjs bench_variables.test.mjs bench_record.test.mjs bench_faults.test.mjs bench_layout.test.mjs bench_figures.test.mjs bench_pages.test.mjs bench_edit.test.mjs display.test.mjs feed.test.mjs server_memory.test.mjs access.test.mjs server_limits.test.mjs" \
  tests/browser/run.sh build/native/tools/gaugehost/gaugehost build/modules build/browser/bench.png
finish $soak build/soak.log "the soak"
cat build/soak.log
at "the browser tests passed, and the soak beside them"

# The rest of the sanitize build at full priority: interrupted like a
# Ctrl-C, ninja keeps what it finished. The fuzzing minute starts as soon
# as the fuzzer is linked, and takes one core while the build, then the
# sanitized suite beside the sanitized server's robustness test, take the
# other.
kill -INT -- "-$sanitize_build" 2>/dev/null || true
wait $sanitize_build || true
cmake --build --preset fuzz -j "$jobs" >>build/sanitize-build.log 2>&1 || { cat build/sanitize-build.log; exit 1; }
tests/fuzz/run.sh build/sanitize build/modules 60 </dev/null >build/fuzz-summary.log 2>&1 &
fuzzer=$!
at "the fuzzer built; the fuzzing minute started"
cmake --build --preset sanitize -j "$jobs" >>build/sanitize-build.log 2>&1 || { cat build/sanitize-build.log; exit 1; }
grep -E "warning|error" build/sanitize-build.log || true
at "the sanitize build done"
TESTS=robustness.test.mjs tests/browser/run.sh build/sanitize/tools/gaugehost/gaugehost build/modules \
  </dev/null >build/robustness.log 2>&1 &
robustness=$!
ctest --preset sanitize -j "$(nproc)" "$@"
finish $robustness build/robustness.log "the sanitized server's robustness test"
cat build/robustness.log
at "the sanitized suite passed, and the sanitized server's robustness test beside it"
finish $fuzzer build/fuzz-summary.log "the fuzzer"
cat build/fuzz-summary.log
at "the fuzzing minute passed"
echo "test.sh: every test passed in $((SECONDS - started)) s"
