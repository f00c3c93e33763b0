#!/usr/bin/env bash
# Builds everything and runs every test: the modules, the stand-in host and
# its tool, and a check that the committed artwork is what the generator
# draws; then the host, the tool and the tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer, with the module loader fuzzed for a minute;
# a bounded soak of each module and of the shipped panel; and the live bench
# in chromium, its server also under random requests while sanitized.
# Arguments go to both ctest runs (e.g. -R ammeter).
#
# Two chains run side by side, so that neither core waits:
#   native     the modules and the native build, the native suite, then the
#              browser tests with the soak beside them;
#   sanitized  the test packages (clang, chromium, playwright), the sanitize
#              build, the fuzzing minute as soon as the fuzzer is linked, and
#              the sanitized suite with the sanitized server's robustness
#              test beside it.
# The sanitize build runs at the lowest priority: it takes the processor time
# the tests leave, chiefly while the browser tests wait on their pages.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

started=$SECONDS
# The processor time (user and system, in tenths of a second) of the
# commands this shell has waited for, from bash's `times`.
children_cpu() {
  local user system
  times >build/.times  # a builtin: this shell's own children, not a subshell's
  { read -r _ _; read -r user system; } <build/.times
  awk -v u="$user" -v s="$system" 'function sec(t) { split(t, p, "m"); return p[1] * 60 + p[2] }
    BEGIN { printf "%d", (sec(u) + sec(s)) * 10 }'
}
cpu_mark=0
at() {
  local cpu
  cpu=$(children_cpu)
  echo "test.sh: $1 at $((SECONDS - started)) s ($(((cpu - cpu_mark) / 10)) s of processor time)"
  cpu_mark=$cpu
}
mkdir -p build
rm -f build/.modules-built build/.test-packages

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

# Waits for a marker the other chain writes: "ok", or why not.
await() {
  local marker="build/.$1"
  until [ -s "$marker" ]; do sleep 0.5; done
  [ "$(cat "$marker")" = ok ] || { echo "test.sh: $(cat "$marker")" >&2; return 1; }
}

tools/install-deps.sh native
at "the native build's packages in place"

sanitized_chain() {
  if (tools/install-deps.sh test && tests/browser/run.sh --install) >build/test-packages.log 2>&1; then
    echo ok >build/.test-packages
  else
    cat build/test-packages.log
    echo "installing the test packages failed (see the sanitized chain's log)" >build/.test-packages
    return 1
  fi
  at "the test packages in place"
  cmake --preset sanitize >/dev/null
  # The fuzzer first: its minute then runs while the rest builds.
  nice -n 19 cmake --build --preset fuzz >build/sanitize-build.log 2>&1 || { cat build/sanitize-build.log; return 1; }
  await modules-built
  at "the fuzzer built; fuzzing the loader for a minute"
  tests/fuzz/run.sh build/sanitize build/modules 60 >build/fuzz-summary.log 2>&1 &
  local fuzzer=$!
  nice -n 19 cmake --build --preset sanitize >>build/sanitize-build.log 2>&1 || { cat build/sanitize-build.log; return 1; }
  grep -E "warning|error" build/sanitize-build.log || true
  at "the sanitize build done"
  TESTS=robustness.test.mjs tests/browser/run.sh build/sanitize/tools/gaugehost/gaugehost build/modules \
    >build/robustness.log 2>&1 &
  local robustness=$!
  ctest --preset sanitize -j "$(nproc)" "$@"
  at "the sanitized suite passed"
  finish $robustness build/robustness.log "the sanitized server's robustness test"
  cat build/robustness.log
  finish $fuzzer build/fuzz-summary.log "the fuzzer"
  cat build/fuzz-summary.log
  at "the sanitized server's robustness test and the fuzzing minute passed"
}
sanitized_chain "$@" </dev/null >build/sanitized-chain.log 2>&1 &
sanitized=$!

# The native chain, here in the foreground.
cmake --preset modules >/dev/null
cmake --preset native >/dev/null
if cmake --build --preset modules >build/modules-build.log 2>&1; then
  echo ok >build/.modules-built
else
  cat build/modules-build.log
  echo "the modules' build failed" >build/.modules-built
  exit 1
fi &
modules_build=$!
cmake --build --preset native
finish $modules_build build/modules-build.log "the modules' build"
grep -E "warning|error" build/modules-build.log || true
at "modules, host, tool and tests built"

ctest --preset native -j "$(nproc)" "$@"
at "the native suite passed"

# The soak computes while the browser tests mostly wait on their pages.
tests/soak_test.sh build/native/tools/gaugehost/gaugehost build/modules >build/soak.log 2>&1 &
soak=$!
await test-packages || finish $sanitized build/sanitized-chain.log "the sanitized chain"
# The pages here; the server's robustness test runs on the sanitized
# server, where it finds more.
TESTS="bench.test.mjs panel_bench.test.mjs" \
  tests/browser/run.sh build/native/tools/gaugehost/gaugehost build/modules build/browser/bench.png
finish $soak build/soak.log "the soak"
cat build/soak.log
at "the browser tests and the soak passed"

finish $sanitized build/sanitized-chain.log "the sanitized chain"
cat build/sanitized-chain.log
echo "test.sh: every test passed in $((SECONDS - started)) s"
