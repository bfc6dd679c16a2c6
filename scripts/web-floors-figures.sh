#!/usr/bin/env bash
# tarvelo-web over four floors under load, beside the same service over one floor, in one run.
# Four competition-size demos (tarvelo-demo --seed 2026…2029, each in its own Sarmelanto.ini
# directory) served as --pista A…D; 1,000 WebSocket clients spread over the floors' sockets
# (/pista/X/ws, 250 each) plus HALL on the hall's /ws, and RATE requests a second of mixed GETs
# (scripts/web/pacer.mjs, open loop) while a first score is committed on one floor after another
# (sqlite3), CHANGES times, each timed from the return of its commit to its arrival on that floor's
# clients (and on the hall's). One floor: the seed-2026 demo alone, 1,000 clients on /ws, the same
# rate of the one-floor addresses, the same number of changes. The two modes alternate, ROUNDS
# times, each on fresh copies of the files. For each run: the pushes, the requests' latency, the
# CPU of tarvelo-web over the run (connecting, changes, requests), its resident memory at its
# peak (VmHWM), at the end with the clients still connected, and 3 s after they left.
# Usage: scripts/web-floors-figures.sh [CHANGES, 12] [ROUNDS, 2] [RATE, 200] [HALL, 100]
set -euo pipefail
cd "$(dirname "$0")/.."
changes=${1:-12} rounds=${2:-2} rate=${3:-200} hall=${4:-100}
work="$(mktemp -d)"
source scripts/lib/processes.sh
fail() {
    echo "web-floors-figures: $*" >&2
    exit 1
}

source scripts/lib/toolbox.sh
build_programs tarvelo-web tarvelo-demo
node=(node --experimental-websocket --no-warnings)
hz=$(getconf CLK_TCK)
floors=(A B C D)
for i in 0 1 2 3; do
    demo_database "$work/base-${floors[i]}.db" --seed $((2026 + i)) --size competition >/dev/null
done
dorsal=$(sqlite3 "$work/base-A.db" "SELECT MIN(dorsal) FROM dorsales")

# A fresh copy of floor NAME's file in DIR/NAME, with its Sarmelanto.ini.
floor_dir() {
    mkdir -p "$1/$2"
    cp "$work/base-$2.db" "$1/$2/competicion.db"
    write_profile "$1/$2" "$1/$2/competicion.db"
}
mb() { awk -v kb="$1" 'BEGIN { printf "%.1f MiB", kb / 1024 }'; }
field() { awk -v key="$1" '$1 == key { print $2 }' "$2"; }

# One run: MODE (one or four), ROUND, PORT.
run() {
    local mode=$1 round=$2 port=$3 dir="$work/$1-$2" args urls dbs paths hall_args=() x
    mkdir -p "$dir"
    if [ "$mode" = one ]; then
        floor_dir "$dir" A
        args=() urls="ws://127.0.0.1:$port/ws" dbs="$dir/A/competicion.db"
        paths="/api/estado,/api/programa,/api/estado,/,/api/estado,/app.js,/api/estado,/api/pareja/$dorsal"
    else
        args=() urls="" dbs="" paths=""
        for x in "${floors[@]}"; do
            floor_dir "$dir" "$x"
            args+=(--pista "$x=$dir/$x")
            urls+="${urls:+,}ws://127.0.0.1:$port/pista/$x/ws"
            dbs+="${dbs:+,}$dir/$x/competicion.db"
            paths+="${paths:+,}/pista/$x/api/estado,/pista/$x/api/programa,/pista/$x/api/estado,/pista/$x/"
            paths+=",/pista/$x/api/estado,/api/pabellon,/pista/$x/api/estado,/api/pareja/$dorsal"
        done
        ((hall > 0)) && hall_args=(--hall "ws://127.0.0.1:$port/ws" --hall-clients "$hall")
    fi
    # In its own directory: the service's journals go there (the floors' profiles, not
    # SARMELANTO_INI_DIR, are read with --pista).
    (cd "$dir" && SARMELANTO_INI_DIR="$dir/A" exec timeout -k 5 900 "$bin/tarvelo-web" --listen 127.0.0.1 --port "$port" \
        --max-connections 2500 --max-per-address 0 "${args[@]}" >"$dir/web.log" 2>&1) &
    pids+=($!)
    local web_pid
    web_pid=$(child_of "${pids[-1]}") || fail "tarvelo-web did not start"
    for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/${args:+api/pabellon}" >/dev/null && break; sleep 0.1; done
    sleep 1 # every floor read

    local t0 c0 t1 c1 pacer loader
    t0=$EPOCHREALTIME c0=$(cpu_ticks "$web_pid")
    timeout -k 5 900 "${node[@]}" scripts/web/pacer.mjs --base "http://127.0.0.1:$port" \
        --rate "$rate" --seconds 800 --paths "$paths" >"$dir/pacer.log" 2>&1 &
    pacer=$!
    pids+=("$pacer")
    timeout -k 5 600 "${node[@]}" scripts/web/wsload.mjs --url "$urls" --clients 1000 \
        --changes "$changes" --db "$dbs" "${hall_args[@]}" --hold 4 >"$dir/ws.log" 2>&1 &
    loader=$!
    pids+=("$loader")
    for _ in $(seq 6000); do
        grep -q holding "$dir/ws.log" && break
        kill -0 "$loader" 2>/dev/null || fail "the WebSocket clients ended: $(tail -n 3 "$dir/ws.log")"
        sleep 0.1
    done
    sleep 1
    local rss_end hwm
    rss_end=$(status_kb "$web_pid" VmRSS)
    wait "$loader" || fail "the WebSocket clients failed: $(tail -n 3 "$dir/ws.log")"
    kill -TERM "$pacer"
    wait "$pacer" || fail "the request pacer failed: $(tail -n 3 "$dir/pacer.log")"
    t1=$EPOCHREALTIME c1=$(cpu_ticks "$web_pid")
    hwm=$(status_kb "$web_pid" VmHWM)
    sleep 3
    local rss_left
    rss_left=$(status_kb "$web_pid" VmRSS)
    kill "$web_pid" 2>/dev/null || true
    wait "${pids[-3]}" 2>/dev/null || true

    local reached hall_cell="–" label="four floors"
    [ "$mode" = one ] && label="one floor"
    reached=$(grep -cE '^change .*: ([0-9]+)/\1 clients' "$dir/ws.log" || true)
    if [ -n "$(field hall_p50_ms "$dir/ws.log")" ]; then
        hall_cell="$(field hall_p50_ms "$dir/ws.log") / $(field hall_p99_ms "$dir/ws.log") / $(field hall_max_ms "$dir/ws.log") ms"
    fi
    printf '| %s, %s | %s | %s of %s | %s / %s / %s ms | %s | %s | %s | %s | %s | %s |\n' \
        "$label" "$round" \
        "$(awk '/^connected/ {print $2}' "$dir/ws.log")" "$reached" "$changes" \
        "$(field push_p50_ms "$dir/ws.log")" "$(field push_p99_ms "$dir/ws.log")" \
        "$(field push_max_ms "$dir/ws.log")" "$hall_cell" \
        "$(sed -n 's/.*(\([0-9]*\/s\)).*unanswered: \([0-9]*\); latency p50 \([0-9.]*\) ms, p99 \([0-9.]*\) ms.*/\1, \2 failed, p50 \3 ms, p99 \4 ms/p' "$dir/pacer.log")" \
        "$(awk -v d=$((c1 - c0)) -v hz="$hz" -v s="$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')" \
            'BEGIN {printf "%.1f %% over %.0f s", 100 * d / hz / s, s}')" \
        "$(mb "$hwm")" "$(mb "$rss_end")" "$(mb "$rss_left")"
    grep -h 'other floors [1-9]' "$dir/ws.log" | sed "s/^/$label, $round: /" >>"$work/crossed" || true
}

echo "$(date -u '+%F %H:%M') UTC, commit $(git rev-parse --short HEAD), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$changes changes a run, $rate requests a second, four floors: 250 clients each + $hall on the hall"
echo
echo "| mode, round | clients | changes that reached all their floor's clients | push p50 / p99 / max | the same on the hall's clients | requests (rate, failed, p50, p99) | CPU of tarvelo-web | RSS peak | RSS at the end, clients connected | 3 s after they left |"
echo "|---|---|---|---|---|---|---|---|---|---|"
port=18380
for ((round = 1; round <= rounds; round++)); do
    for mode in one four; do
        port=$((port + 1))
        run "$mode" "$round" "$port"
    done
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -s "$work/crossed" ]; then
    # Each floor also reads its day at the turn of every minute, and pushes it when its forecast moved.
    echo "pushes that reached another floor's clients while a change was timed:"
    cat "$work/crossed"
fi
