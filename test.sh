#!/usr/bin/env bash
# Builds everything and runs every test: the modules, the stand-in host and
# its tool, and a check that the committed artwork is what the generator draws.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

tools/install-deps.sh test
cmake --preset modules >/dev/null
cmake --build --preset modules
cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native "$@"

# A bounded soak of each module, and of modules broken on purpose.
tests/soak_test.sh build/native/tools/gaugehost/gaugehost build/modules
