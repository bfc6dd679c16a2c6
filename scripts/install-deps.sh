#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the board need.
# Quick when they are all there: apt is only called for what is missing.
# Extra package names given as arguments are installed too (the demo adds xvfb).
set -euo pipefail

packages=(
    build-essential cmake ninja-build
    qt6-base-dev qt6-qpa-plugins
    libqt6sql6-sqlite libqt6sql6-odbc libqt6sql6-psql # Qt SQL drivers (only recommended by Qt)
    fonts-liberation2                                   # Arial's metrics; without fonts Qt draws boxes
    fonts-dejavu-extra                                  # DejaVu Sans Condensed Bold stands in for Impact
    clang-format
    libbenchmark-dev libsqlite3-dev sqlite3 time
    postgresql unixodbc unixodbc-dev odbc-postgresql libsqliteodbc # the tests against real servers
    clang libclang-rt-14-dev                            # the fuzz targets (libFuzzer)
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
((${#missing[@]} == 0)) && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
