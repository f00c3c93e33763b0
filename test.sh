#!/usr/bin/env bash
# Builds everything and runs every test: the modules, the stand-in host and
# its tool, and a check that the committed artwork is what the generator
# draws; then the host, the tool and the tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer, with the module loader fuzzed for a minute
# beside them; a bounded soak of each module; and the live bench in
# chromium, its server also under random requests while sanitized.
# Arguments go to both ctest runs (e.g. -R ammeter).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

mark=$SECONDS
phase() {
  echo "test.sh: $1 in $((SECONDS - mark)) s"
  mark=$SECONDS
}

tools/install-deps.sh test
phase "dependencies"
cmake --preset modules >/dev/null
cmake --build --preset modules
cmake --preset native >/dev/null
cmake --build --preset native
phase "modules, host, tool and tests built"
ctest --preset native -j "$(nproc)" "$@"
phase "tests"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
phase "sanitize build"
# The fuzzer takes one core while the sanitized suite takes the other.
tests/fuzz/run.sh build/sanitize build/modules 60 >build/sanitize/fuzz-summary 2>&1 &
fuzzer=$!
sanitized=0
ctest --preset sanitize "$@" || sanitized=$?
fuzzed=0
wait $fuzzer || fuzzed=$?
cat build/sanitize/fuzz-summary
phase "tests under the sanitizers, and the loader fuzzed"
if [ $sanitized -ne 0 ] || [ $fuzzed -ne 0 ]; then
  echo "test.sh: failed under the sanitizers or the fuzzer (see above)" >&2
  exit 1
fi

# A bounded soak of each module, and of modules broken on purpose.
tests/soak_test.sh build/native/tools/gaugehost/gaugehost build/modules
phase "soak"

# The live bench in chromium, and its server under random requests.
tests/browser/run.sh build/native/tools/gaugehost/gaugehost build/modules build/browser/bench.png
TESTS=robustness.test.mjs tests/browser/run.sh build/sanitize/tools/gaugehost/gaugehost build/modules
phase "browser tests"
