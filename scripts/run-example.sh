#!/usr/bin/env bash
# Builds sirav-rs and runs the example script.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
exec build/sirav-rs işlət examples/salam.srv
