#!/usr/bin/env bash
# Builds dist/: the gauge modules, the gaugehost tool and pictures of every
# gauge drawn from the modules.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

tools/install-deps.sh build
cmake --preset modules >/dev/null
cmake --build --preset modules
cmake --preset tool >/dev/null
cmake --build --preset tool  # gaugehost, and the previews it draws from the modules

rm -rf dist
mkdir -p dist/bin
cp build/modules/ampmeter.gau build/modules/navrecv.gau dist/
cp build/tool/tools/gaugehost/gaugehost dist/bin/
cp -r build/tool/gauges/preview dist/
echo "dist/ is ready:"
find dist -type f | sort
