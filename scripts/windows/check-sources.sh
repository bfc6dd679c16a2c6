#!/usr/bin/env bash
# The early check of the Windows build, while Qt for Windows is still being built: compiles
# every source of the board, its tools and its tests with mingw-w64, syntax only, with the
# project's warnings as errors, against the headers of the Qt that scripts/windows/toolchain.sh
# has configured (its configure step is enough; the installed Qt once it is there). Sources of
# the web service are checked when Qt's HttpServer and WebSockets headers are there.
# The flags mirror tarvelo_options in CMakeLists.txt and its Windows definitions.
# Usage: scripts/windows/check-sources.sh   (status 1 when a source does not compile)
set -euo pipefail
cd "$(dirname "$0")/../.."
cache=${TARVELO_WINDOWS_CACHE:-$HOME/.cache/tarvelo/windows}
include=$cache/prefix/include
[ -f "$include/QtCore/qglobal.h" ] || include=$cache/build/qtbase/include
mkspec=$(find "$cache/prefix/mkspecs/win32-g++" "$cache"/src/qt6-base-*/mkspecs/win32-g++ \
    -maxdepth 0 -type d 2>/dev/null | head -n 1 || true)
if [ ! -f "$include/QtCore/qglobal.h" ] || [ -z "$mkspec" ]; then
    echo "check-sources.sh: no configured Qt for Windows in $cache (run toolchain.sh)" >&2
    exit 2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-check-sources.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The tests include the output of moc at their end: empty stand-ins do for a syntax check.
for test in tests/*/*.cpp; do
    : >"$work/$(basename "$test" .cpp).moc"
done

modules=(Core Gui Widgets Sql Network Test)
sources=(src/{diag,data,delay,cycle,board,demo,app}/*.cpp
    tests/{support,data,delay,cycle,diag,board,app,demo}/*.cpp)
# Linux only, as in the Windows build (tests/app/CMakeLists.txt): the day driven by POSIX signals.
sources=("${sources[@]/tests\/app\/tst_simulatedday.cpp/}")
if [ -d "$include/QtHttpServer" ] && [ -d "$include/QtWebSockets" ]; then
    modules+=(HttpServer WebSockets)
    sources+=(src/web/*.cpp tests/web/*.cpp)
else
    sources=("${sources[@]/src\/app\/web_main.cpp/}")
fi
flags=(-fsyntax-only -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Werror -DQT_NO_CAST_FROM_ASCII -DQT_NO_CAST_TO_ASCII
    -DQT_NO_URL_CAST_FROM_STRING -DQT_NO_NARROWING_CONVERSIONS_IN_CONNECT -DQT_NO_FOREACH
    -DQT_NO_KEYWORDS '-DTARVELO_VERSION="0"' -DNOMINMAX -DWIN32_LEAN_AND_MEAN -DUNICODE -D_UNICODE
    '-DQT_TESTCASE_BUILDDIR="."' '-DQT_TESTCASE_SOURCEDIR="."' "-DTARVELO_SOURCE_DIR=\"$PWD\""
    '-DTARVELO_EXE="tarvelo.exe"' '-DTARVELO_NEWDB_EXE="tarvelo-newdb.exe"'
    '-DTARVELO_DEMO_EXE="tarvelo-demo.exe"' -Isrc -Itests -I"$work" -isystem "$include"
    -isystem "$mkspec")
for module in "${modules[@]}"; do
    flags+=(-isystem "$include/Qt$module" "-DQT_${module^^}_LIB")
done
# A response file for the compiler: backslash before what it would take as quoting or a separator.
printf '%s\n' "${flags[@]}" | sed 's/[\\"'"'"' ]/\\&/g' >"$work/flags"
export work
check() {
    local out
    out=$(x86_64-w64-mingw32-g++-posix @"$work/flags" "$1" 2>&1) || {
        echo "== $1"
        echo "$out" | grep -E 'error|warning' | head -n 10
    }
}
export -f check
printf '%s\n' "${sources[@]}" | grep . | nice -n 10 xargs -P 2 -I{} bash -c 'check "$@"' _ {} \
    >"$work/errors"
count=$(printf '%s\n' "${sources[@]}" | grep -c .)
if [ -s "$work/errors" ]; then
    cat "$work/errors"
    echo "check-sources.sh: $(grep -c '^== ' "$work/errors") of $count sources do not compile for Windows"
    exit 1
fi
echo "check-sources.sh: all $count sources compile for Windows (syntax, warnings as errors)"
