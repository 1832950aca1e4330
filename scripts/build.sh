#!/usr/bin/env bash
# Builds the sirav-rs executable into build/ (release) after installing the
# packages that building and running need. The tests are not built here
# (scripts/test.sh builds them); a build folder that test.sh configured
# keeps its tests configured.
# Usage: scripts/build.sh [extra cmake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
fresh=()
if [ ! -f build/CMakeCache.txt ]; then
    fresh=(-DSIRAV_TESTS=OFF)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${fresh[@]}" "$@" >/dev/null
cmake --build build --target sirav-rs --parallel "${SIRAV_JOBS:-$(nproc)}"
