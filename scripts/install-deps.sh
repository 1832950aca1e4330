#!/usr/bin/env bash
# Installs the Debian packages that building and testing sirav-rs need,
# skipping those already present. Runs apt-get only when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build lld pkg-config ccache python3 util-linux findutils
    libgmp-dev libicu-dev libpcre2-dev libssl-dev zlib1g-dev libsqlite3-dev
    libcurl4-openssl-dev libboost-context-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    tmux faketime openssl python3-cryptography libxml2-utils gzip tar zip unzip sqlite3
    apache2-utils wrk chromium
)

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
