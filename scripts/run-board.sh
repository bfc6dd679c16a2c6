#!/usr/bin/env bash
# Installs what the board needs, builds it, makes a demo competition around the current time
# with a profile pointing at it, starts the live scoring simulator and the web service for
# phones (tarvelo-web, port 8080 or WEB_PORT) and opens the board on it.
# --speed F runs the whole demo F times as fast: the simulator, the board and the web service on
# one clock that runs F times as fast (--demo-clock), so the delay looks as on a real day. Other
# options are passed to the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."

clock=()
simulator_args=()
while [ $# -gt 0 ]; do
    if [ "$1" = --speed ] && [ $# -ge 2 ]; then
        clock=(--demo-clock "$2@$(date +%s)")
        shift 2
    else
        simulator_args+=("$1")
        shift
    fi
done

headless=false
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    headless=true
fi
extra=()
$headless && extra=(xvfb)
scripts/install-deps.sh "${extra[@]}"
cmake --preset dev >/dev/null
cmake --build --preset dev --target tarvelo tarvelo-demo tarvelo-simulator tarvelo-web

bin="$PWD/build/dev/src/app"
demo="$PWD/demo"
mkdir -p "$demo"
# A fresh competition every time: its schedule is built around the current time.
rm -f "$demo"/competicion.db "$demo"/competicion.db-wal "$demo"/competicion.db-shm
"$bin/tarvelo-demo" "$demo/competicion.db" --seed 2026 --size demo >/dev/null
printf '[Sarmelanto]\nDataBase=%s\n' "$demo/competicion.db" >"$demo/Sarmelanto.ini"
export SARMELANTO_INI_DIR="$demo"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$demo/runtime}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$demo" # the board writes its query log Tarvelo.log to its working directory

pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT INT TERM
"$bin/tarvelo-simulator" "$demo/competicion.db" --timing realista "${clock[@]}" \
    "${simulator_args[@]}" >"$demo/simulator.log" 2>&1 &
pids+=($!)

# The schedule on the phones: a read-only service on the same database.
"$bin/tarvelo-web" --port "${WEB_PORT:-8080}" "${clock[@]}" >"$demo/web.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    grep -q 'Abra en el móvil' "$demo/web.log" 2>/dev/null && break
    sleep 0.1
done
echo "Phones: open $(sed -n 's/^Abra en el móvil: //p' "$demo/web.log") (poster with the QR code: .../cartel; log in $demo/web.log)."

if $headless; then
    # Xvfb picks a free display itself and writes its number to fd 3.
    rm -f "$demo/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$demo/display" >"$demo/xvfb.log" 2>&1 &
    pids+=($!)
    for ((i = 0; i < 100; i++)); do
        [ -s "$demo/display" ] && break
        if ! kill -0 "${pids[-1]}" 2>/dev/null; then
            echo "Xvfb did not start: $(tail -n 3 "$demo/xvfb.log")" >&2
            exit 1
        fi
        sleep 0.1
    done
    if [ ! -s "$demo/display" ]; then
        echo "Xvfb gave no display number in 10 s" >&2
        exit 1
    fi
    display=":$(head -n 1 "$demo/display")"
    echo "No display here: the board runs on the virtual display $display; a picture of it is saved every 5 s to $demo/board.png (Ctrl+C ends it)."
    DISPLAY="$display" QT_QPA_PLATFORM=xcb "$bin/tarvelo" --watch "$demo/board" "${clock[@]}"
else
    echo "The board starts on the welcome message: press c for the list, h for help, Q to quit."
    "$bin/tarvelo" "${clock[@]}"
fi
