#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors and runs the whole suite, with a
# private PostgreSQL server (and the ODBC set-up to reach it) for the tests against real servers.
# Usage: scripts/test.sh [preset]   (ci by default; asan for the sanitizer build)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-ci}"

scripts/install-deps.sh
# Compiled once for every checkout of the machine (CI's clean clones too): ccache, with the paths
# inside the checkout taken relative to it.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake --preset "$preset" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build --preset "$preset"

pgdir=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-pg.XXXXXX")
trap 'scripts/pg-cluster.sh stop "$pgdir" || true; rm -rf "$pgdir"' EXIT
scripts/pg-cluster.sh start "$pgdir"
scripts/pg-cluster.sh load "$pgdir" "build/$preset/src/app"
eval "$(scripts/pg-cluster.sh env "$pgdir")"

ctest --preset "$preset" --no-tests=error
# The text readers under libFuzzer, a few seconds each from the committed seeds.
scripts/fuzz.sh 3
# The Debian package, made from this build, installed, run and removed again (not for the
# sanitizer build, whose programs need the sanitizer runtime).
if [ "$preset" = ci ]; then
    scripts/package-test.sh "build/$preset"
fi
# The Windows build under Wine: when a ready Qt for Windows is at hand (shared/windows beside the
# checkout, or the archive TARVELO_WINDOWS_QT names; see scripts/windows/toolchain.sh), since
# building that Qt from source takes about two core-hours. TARVELO_WINDOWS_TESTS=0 leaves it out.
if [ "$preset" = ci ]; then
    ready=${TARVELO_WINDOWS_QT:-$(find ../shared/windows -maxdepth 1 \
        -name 'qt-*-mingw-w64-x86_64.tar.xz' 2>/dev/null | sort | tail -n 1)}
    if [ "${TARVELO_WINDOWS_TESTS:-1}" = 0 ]; then
        echo "Windows tests skipped: TARVELO_WINDOWS_TESTS=0"
    elif [ -z "$ready" ] || [ ! -f "$ready" ]; then
        echo "Windows tests skipped: no ready Qt for Windows (../shared/windows/" \
            "qt-*-mingw-w64-x86_64.tar.xz, or TARVELO_WINDOWS_QT); scripts/windows/toolchain.sh" \
            "can build one from source"
    else
        TARVELO_WINDOWS_QT=$ready scripts/windows/test.sh --native "$preset"
    fi
fi
