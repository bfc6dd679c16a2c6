#!/usr/bin/env bash
# How evenly the board's list scrolls while the scoring program writes: the live board on a
# virtual display, at competition scale, on SQLite and on a private PostgreSQL server, while the
# simulator writes 5 scores a second. The board writes the moment of every scroll step
# (TARVELO_SCROLL_TRACE); the figures are the gaps between steps, and between the ticks (a refresh
# tick takes no step: the steps pause one interval at every refresh, by the board's rules). Each backend runs twice, side by
# side: the database work on its own thread (the board as it is) and on the window's thread
# (TARVELO_DATABASE_INLINE=1), for comparison.
# The pace is given too: ticks and scroll steps a second, against 1000 / intervalo_letrero.
# Usage: scripts/scroll-gaps.sh [SECONDS] [LABEL=TARVELO ...]   (default 60 per run)
#   With boards given (another build's tarvelo, say), only SQLite with the database thread runs,
#   for each board in turn, twice (before, after, before, after).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
boards=("$@")

source scripts/lib/toolbox.sh
build_programs tarvelo tarvelo-demo tarvelo-simulator
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-gaps.XXXXXX")
chmod 711 "$work" # the server's user goes through it to its cluster
pids=()
cleanup() {
    kill "${pids[@]}" 2>/dev/null || true
    scripts/pg-cluster.sh stop "$work/pg" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# The same competition, scheduled around now, as a file and on the server.
now=$(date +%H:%M)
scripts/pg-cluster.sh start "$work/pg" >/dev/null
eval "$(scripts/pg-cluster.sh env "$work/pg")"
port=$(cat "$work/pg/port")
/usr/lib/postgresql/15/bin/psql -X -q "host=127.0.0.1 port=$port user=tarvelo dbname=postgres" \
    -c "CREATE DATABASE tarvelo_board" >/dev/null
pg_uri="postgresql://tarvelo@127.0.0.1:$port/tarvelo_board"
demo_database --size competition --seed 7 --now "$now" "$work/pg-source.db" \
    --copy-to "$pg_uri" >/dev/null

rm -f "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for ((i = 0; i < 100; i++)); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

# run LABEL BACKEND INLINE: one board for $seconds s, the simulator writing beside it.
run() {
    local label=$1 backend=$2 inline=$3 board_bin=${4:-$bin/tarvelo} dir="$work/$1" value
    mkdir -p "$dir"
    if [ "$backend" = sqlite ]; then
        value="$dir/competicion.db"
        demo_database --size competition --seed 7 --now "$now" "$value" >/dev/null
    else
        value=$pg_uri
    fi
    write_profile "$dir" "$value"
    "$bin/tarvelo-simulator" --scores-per-second 5 "$value" >"$dir/simulator.log" 2>&1 &
    local simulator=$!
    pids+=("$simulator")
    (cd "$dir" && SARMELANTO_INI_DIR="$dir" QT_QPA_PLATFORM=xcb TARVELO_SCROLL_TRACE="$dir/trace" \
        TARVELO_DATABASE_INLINE="$inline" exec "$board_bin" >"$dir/board.log" 2>&1) &
    local board=$!
    pids+=("$board")
    local window=""
    for ((i = 0; i < 100; i++)); do
        sleep 0.1
        window=$(xdotool search --onlyvisible --class tarvelo 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
    done
    [ -n "$window" ] || { echo "$label: the board showed no window" >&2; cat "$dir/board.log" >&2; exit 1; }
    xdotool key --window "$window" c
    sleep 3 # the first refresh, then the trace that counts
    local from
    from=$(wc -l <"$dir/trace" 2>/dev/null || echo 0)
    sleep "$seconds"
    kill "$board" "$simulator" 2>/dev/null || true
    wait "$board" "$simulator" 2>/dev/null || true
    local interval
    interval=$(sqlite3 "$dir/competicion.db" \
        "SELECT valor FROM cfg WHERE variable = 'intervalo_letrero'" 2>/dev/null || echo 20)
    python3 - "$label" "$dir/trace" "$from" "${interval:-20}" <<'PY'
import sys
label, path, start, interval = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
# Step lines are bare numbers; the spans ("t END LENGTH", "a ...") are for other figures.
lines = list(open(path))[start:]
steps = [int(line) for line in lines if line.strip().isdigit()]
gaps = sorted((b - a) / 1e6 for a, b in zip(steps, steps[1:]))
# The ticks themselves: a tick span's start is its end less its length. A refresh tick takes no
# scroll step by the board's rules, so the steps pause one interval at every refresh; the ticks
# show whether the window ever waited.
ticks = [int(f[1]) - int(f[2]) for f in (line.split() for line in lines) if f and f[0] == "t"]
tick_gaps = sorted((b - a) / 1e6 for a, b in zip(ticks, ticks[1:]))
if not gaps or not tick_gaps:
    print(f"| {label} | no scroll steps |")
    sys.exit(0)
def pct(values, p):
    return values[min(len(values) - 1, int(p * len(values)))]
# The pace over the whole window, from the first tick to the last.
span = (ticks[-1] - ticks[0]) / 1e9
tick_rate = (len(ticks) - 1) / span
step_rate = len(steps) / span
asked = 1000 / interval
print(f"| {label} | {len(steps)} | {pct(gaps, 0.5):.1f} | {pct(gaps, 0.99):.1f} | {gaps[-1]:.1f} "
      f"| {sum(g > 40 for g in gaps)} | {pct(tick_gaps, 0.99):.1f} | {tick_gaps[-1]:.1f} "
      f"| {sum(g > 40 for g in tick_gaps)} | {tick_rate:.2f} ({tick_rate / asked:.3f}×) "
      f"| {step_rate:.2f} | {asked:g} |")
PY
}

echo "$(date -u +%F), $seconds s a run, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| board | scroll steps | median gap (ms) | p99 (ms) | longest (ms) | gaps over 40 ms" \
    "| tick gap p99 (ms) | longest tick gap (ms) | tick gaps over 40 ms | ticks a second (of asked)" \
    "| steps a second | asked a second |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
if [ ${#boards[@]} -gt 0 ]; then
    for round in 1 2; do
        for board in "${boards[@]}"; do
            run "${board%%=*} $round" sqlite 0 "$(realpath "${board#*=}")"
        done
    done
    exit 0
fi
run "SQLite, database thread" sqlite 0
run "SQLite, window's thread" sqlite 1
run "PostgreSQL, database thread" postgresql 0
run "PostgreSQL, window's thread" postgresql 1
