#!/usr/bin/env bash
# Builds the Debian package for installing: a build of its own (build/package) with Debian's
# compiler and linker flags (hardening included), no tests, then cpack and lintian.
# The package lands in build/package/tarvelo_VERSION-REVISION_ARCH.deb.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build/package
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DTARVELO_BUILD_TESTS=OFF -DTARVELO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build"
rm -f "$build"/tarvelo_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/tarvelo_*.deb)
lintian --tag-display-limit 0 --fail-on error "$deb"
echo "$deb"
