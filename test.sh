#!/usr/bin/env bash
# Builds everything and runs every test: the modules, the stand-in host and
# its tool, and a check that the committed artwork is what the generator
# draws; then the host, the tool and the tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer, with the module loader fuzzed for a minute
# beside them; a bounded soak of each module; and the live bench in
# chromium, its server also under random requests while sanitized.
# Arguments go to both ctest runs (e.g. -R ammeter).
#
# Work that waits (package downloads, the browser tests' pauses, the fuzzer
# on its one core) runs beside work that computes: the browser and clang
# packages install while the native build runs, the fuzzer is built beside
# the native tests and fuzzes beside the browser tests, and the rest of the
# sanitize build takes the processor time those leave idle.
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

cmake --preset modules >/dev/null
cmake --build --preset modules
cmake --preset native >/dev/null
cmake --build --preset native
phase "modules, host, tool and tests built"
finish $deps build/deps.log "installing the test dependencies"
cat build/deps.log
phase "the other dependencies (installed meanwhile)"

# The fuzzer is built first, beside the native tests, and fuzzes its minute
# on one core while the rest of the sanitize build takes what time the
# browser tests leave idle.
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize --target loader_fuzzer >build/sanitize-build.log 2>&1 &
fuzzer_build=$!
ctest --preset native -j "$(nproc)" "$@"
phase "tests"
finish $fuzzer_build build/sanitize-build.log "the fuzzer's build"
mkdir -p build/sanitize
tests/fuzz/run.sh build/sanitize build/modules 60 >build/sanitize/fuzz-summary 2>&1 &
fuzzer=$!
nice -n 19 cmake --build --preset sanitize >>build/sanitize-build.log 2>&1 &
sanitize_build=$!
tests/browser/run.sh build/native/tools/gaugehost/gaugehost build/modules build/browser/bench.png
phase "browser tests"
finish $sanitize_build build/sanitize-build.log "the sanitize build"
grep -E "warning|error" build/sanitize-build.log || true
phase "the rest of the sanitize build (beside the browser tests and the fuzzer)"

# A bounded soak of each module, and of modules broken on purpose, beside
# the tests under the sanitizers.
tests/soak_test.sh build/native/tools/gaugehost/gaugehost build/modules >build/soak.log 2>&1 &
soak=$!
ctest --preset sanitize "$@"
TESTS=robustness.test.mjs tests/browser/run.sh build/sanitize/tools/gaugehost/gaugehost build/modules
finish $soak build/soak.log "the soak"
cat build/soak.log
finish $fuzzer build/sanitize/fuzz-summary "the fuzzer"
cat build/sanitize/fuzz-summary
phase "tests under the sanitizers, the soak, and the rest of the fuzzing minute"
echo "test.sh: every test passed in $((SECONDS - started)) s"
