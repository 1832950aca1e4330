#!/usr/bin/env bash
# Installs what building and testing need, builds sirav-rs with its tests
# and runs every test: the release build first, then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer.
# SIRAV_NO_SANITIZE=1 skips the sanitizer pass (for quick local runs);
# SIRAV_JOBS caps the parallel build and test jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${SIRAV_JOBS:-$(nproc)}

scripts/install-deps.sh --test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DSIRAV_TESTS=ON >/dev/null
cmake --build build --parallel "$jobs"
echo "== tests (release)"
ctest --test-dir build --output-on-failure --parallel "$jobs"

if [ "${SIRAV_NO_SANITIZE:-}" = "1" ]; then
    exit 0
fi
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DSIRAV_SANITIZE=ON >/dev/null
cmake --build build-asan --parallel "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs"
