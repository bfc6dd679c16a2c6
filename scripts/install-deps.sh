#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the board need.
# Quick when they are all there: apt is only called for what is missing.
# Extra package names given as arguments are installed too (the demo adds xvfb).
set -euo pipefail

packages=(
    build-essential cmake ninja-build
    ccache                                              # compiles again only what changed
    qt6-base-dev qt6-qpa-plugins
    libqt6sql6-sqlite libqt6sql6-odbc libqt6sql6-psql # Qt SQL drivers (only recommended by Qt)
    fonts-liberation2                                   # Arial's metrics; without fonts Qt draws boxes
    fonts-dejavu-extra                                  # DejaVu Sans Condensed Bold stands in for Impact
    clang-format
    libbenchmark-dev libsqlite3-dev sqlite3 time
    tzdata                                              # the clock's tests move through real zones
    qt6-httpserver-dev qt6-websockets-dev libqrencode-dev pkg-config # tarvelo-web
    chromium nodejs                                                  # its test in a real browser
    openssl                                            # its HTTPS: the tests make certificates
    wrk nginx-light                                                  # its load figures
    clang libclang-rt-14-dev                            # the fuzz targets (libFuzzer)
    postgresql unixodbc unixodbc-dev odbc-postgresql libsqliteodbc # the tests against real servers
    # --- Debian package and kiosk service (scripts/package-test.sh) ---
    dpkg-dev file help2man lintian         # cpack -G DEB with dpkg-shlibdeps, manual pages, checks
    systemd x11-xserver-utils xvfb xdotool # systemd-analyze; the service's xset and board on Xvfb
    curl                                   # tarvelo-web.service's ExecStart, asked over HTTP(S)
    # --- end of the package block ---
    "$@"
)

# The browser test's Node packages, exactly as locked (never node_modules from the repository).
node_packages() {
    local dir
    dir="$(cd "$(dirname "$0")/.." && pwd)/tests/web/browser"
    if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules" ]; then
        (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error && touch node_modules)
    fi
}

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
# Debian's nodejs comes without npm; a Node.js from elsewhere brings its own.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]} == 0)); then
    node_packages
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
node_packages
