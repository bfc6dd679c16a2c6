#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors and runs the whole suite.
# Usage: scripts/test.sh [preset]   (ci by default; asan for the sanitizer build)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-ci}"

scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" --no-tests=error
# The text readers under libFuzzer, a few seconds each from the committed seeds.
scripts/fuzz.sh 3
