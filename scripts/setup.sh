#!/usr/bin/env bash
# Installs the Debian packages the console, its tests, benchmarks and package need (only those
# missing).
set -euo pipefail

packages=(
    g++ cmake make pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev
    libgtest-dev
    clang libclang-rt-14-dev
    xvfb xauth fonts-liberation2 fonts-dejavu-core
    openbox xdotool x11-utils
    python3 python3-serial python3-junitparser
    ser2net iproute2
    dpkg-dev file desktop-file-utils lintian
    qt6-translations-l10n
    python3-junitparser libxml2-utils nodejs npm
)

missing=()
for p in "${packages[@]}"; do
    # A node that ships its own npm conflicts with Debian's npm package.
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then
        continue
    fi
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "Need root or sudo to install: ${missing[*]}" >&2
    exit 1
fi
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
