#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors and runs the whole suite, with a
# private PostgreSQL server (and the ODBC set-up to reach it) for the tests against real servers.
# Usage: scripts/test.sh [preset]   (ci by default; asan for the sanitizer build)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-ci}"

scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

pgdir=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-pg.XXXXXX")
trap 'scripts/pg-cluster.sh stop "$pgdir" || true; rm -rf "$pgdir"' EXIT
scripts/pg-cluster.sh start "$pgdir"
scripts/pg-cluster.sh load "$pgdir" "build/$preset/src/app"
eval "$(scripts/pg-cluster.sh env "$pgdir")"

ctest --preset "$preset" --no-tests=error
# The text readers under libFuzzer, a few seconds each from the committed seeds.
scripts/fuzz.sh 3
