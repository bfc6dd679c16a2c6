#!/usr/bin/env bash
# Installs what the board needs, builds it, makes a demo competition database with a profile
# pointing at it, and starts the board on it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target tarvelo tarvelo-newdb

demo="$PWD/demo"
mkdir -p "$demo"
if [ ! -f "$demo/competicion.db" ]; then
    build/dev/src/app/tarvelo-newdb "$demo/competicion.db" >/dev/null
fi
printf '[Sarmelanto]\nDataBase=%s\n' "$demo/competicion.db" >"$demo/Sarmelanto.ini"
export SARMELANTO_INI_DIR="$demo"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display here: the board runs on Qt's offscreen platform (nothing to see; Ctrl+C ends it)."
    export QT_QPA_PLATFORM=offscreen
fi
cd "$demo" # the query log Tarvelo.log is written to the working directory
exec ../build/dev/src/app/tarvelo "$@"
