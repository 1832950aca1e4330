#!/usr/bin/env bash
# Builds sirav-rs into build/ (release) after installing missing packages.
# Usage: scripts/build.sh [extra cmake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build --parallel "${SIRAV_JOBS:-$(nproc)}"
