#!/usr/bin/env bash
# Builds everything and runs every test: the modules, the stand-in host and
# its tool, and a check that the committed artwork is what the generator
# draws; then the host, the tool and the tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer, with the module loader fuzzed for a minute
# beside them; a bounded soak of each module and of the shipped panel; and
# the live bench in chromium, its server also under random requests while
# sanitized.
# Arguments go to both ctest runs (e.g. -R ammeter).
#
# Work that waits (package downloads, the browser tests' pauses, the fuzzer
# on its one core) runs beside work that computes: the browser and clang
# packages install while the native build runs, and the sanitize build and
# the soak take the processor time the native tests and the browser tests
# leave idle.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

mark=$SECONDS
phase() {
  echo "test.sh: $1 in $((SECONDS - mark)) s"
  mark=$SECONDS
}
started=$SECONDS
mkdir -p build
# Background jobs end with the script, however it ends.
trap 'jobs -p | xargs -r kill 2>/dev/null || true' EXIT
# A background job's result; its log on failure.
finish() {
  local pid="$1" log="$2" what="$3"
  if ! wait "$pid"; then
    cat "$log"
    echo "test.sh: $what failed (see above)" >&2
    exit 1
  fi
}

tools/install-deps.sh native
phase "dependencies of the native build"
(tools/install-deps.sh test && tests/browser/run.sh --install) >build/deps.log 2>&1 &
deps=$!

# The modules and the native build need nothing of each other until the
# tests run: they build side by side.
cmake --preset modules >/dev/null
cmake --preset native >/dev/null
cmake --build --preset modules >build/modules-build.log 2>&1 &
modules_build=$!
cmake --build --preset native
finish $modules_build build/modules-build.log "the modules' build"
grep -E "warning|error" build/modules-build.log || true
phase "modules, host, tool and tests built"
finish $deps build/deps.log "installing the test dependencies"
cat build/deps.log
phase "the other dependencies (installed meanwhile)"

(cmake --preset sanitize >/dev/null && nice -n 19 cmake --build --preset sanitize) >build/sanitize-build.log 2>&1 &
sanitize_build=$!
ctest --preset native -j "$(nproc)" "$@"
phase "tests"
# The soak computes while the browser tests mostly wait on the page.
tests/soak_test.sh build/native/tools/gaugehost/gaugehost build/modules >build/soak.log 2>&1 &
soak=$!
# The pages here; the server's robustness test runs once, on the sanitized
# server below, where it finds more.
TESTS="bench.test.mjs panel_bench.test.mjs" \
  tests/browser/run.sh build/native/tools/gaugehost/gaugehost build/modules build/browser/bench.png
finish $soak build/soak.log "the soak"
cat build/soak.log
phase "browser tests, and the soak beside them"
finish $sanitize_build build/sanitize-build.log "the sanitize build"
grep -E "warning|error" build/sanitize-build.log || true
phase "sanitize build (beside the tests)"

# The fuzzer takes one core while the sanitized suite and the sanitized
# server's robustness test take the other.
tests/fuzz/run.sh build/sanitize build/modules 60 >build/sanitize/fuzz-summary 2>&1 &
fuzzer=$!
ctest --preset sanitize "$@"
TESTS=robustness.test.mjs tests/browser/run.sh build/sanitize/tools/gaugehost/gaugehost build/modules
finish $fuzzer build/sanitize/fuzz-summary "the fuzzer"
cat build/sanitize/fuzz-summary
phase "tests under the sanitizers, and the loader fuzzed"
echo "test.sh: every test passed in $((SECONDS - started)) s"
