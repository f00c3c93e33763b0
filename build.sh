#!/usr/bin/env bash
# Builds dist/: the gauge modules and pictures of every gauge drawn from them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

tools/install-deps.sh
cmake --preset modules >/dev/null
cmake --build --preset modules
cmake --preset native >/dev/null
cmake --build --preset native --target gaugehost

rm -rf dist
mkdir -p dist/preview
cp build/modules/ampmeter.gau build/modules/navrecv.gau dist/
tools/previews.sh build/native/tools/gaugehost/gaugehost dist
echo "dist/ is ready:"
find dist -type f | sort
