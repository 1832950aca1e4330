#!/usr/bin/env bash
# Installs the Debian packages sirav-rs needs, skipping those already present.
# Runs apt-get only when something is missing.
#
#   scripts/install-deps.sh          what building and running need
#   scripts/install-deps.sh --test   that, and what the tests add: GoogleTest,
#                                    Google Benchmark and the real tools the
#                                    tests drive (tmux, wrk, ab, Chromium, …)
set -euo pipefail

# The compiler, CMake, Ninja, LLD and the libraries the interpreter links.
build_packages=(
    build-essential cmake ninja-build lld pkg-config ccache
    libgmp-dev libicu-dev libpcre2-dev libssl-dev zlib1g-dev libsqlite3-dev
    libcurl4-openssl-dev libboost-context-dev
)
# What the test suite and the micro-benchmarks add.
test_packages=(
    python3 util-linux findutils
    libgtest-dev libgmock-dev libbenchmark-dev
    tmux faketime openssl python3-cryptography libxml2-utils gzip tar zip unzip sqlite3
    apache2-utils wrk chromium
)

packages=("${build_packages[@]}")
case "${1:-}" in
    "") ;;
    --test) packages+=("${test_packages[@]}") ;;
    *) echo "usage: scripts/install-deps.sh [--test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

echo "installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
