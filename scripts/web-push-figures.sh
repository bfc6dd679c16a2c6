#!/usr/bin/env bash
# How soon a change reaches the live pages, and what tarvelo-web costs while nothing changes:
# 1,000 WebSocket clients (scripts/web/wsload.mjs, one Node process) on the competition-size demo
# (SQLite); a first score committed by the sqlite3 program CHANGES times, each timed from the
# moment its commit returned to its arrival on every client; then the CPU of tarvelo-web over
# 30 s with the 1,000 clients connected and nothing changing. Builds given (another build's
# tarvelo-web, say) run in alternation with this build's, each on its own copy of the file,
# ROUNDS times.
# Usage: scripts/web-push-figures.sh [CHANGES, 10] [ROUNDS, 2] [LABEL=TARVELO-WEB ...]
set -euo pipefail
cd "$(dirname "$0")/.."
changes="${1:-10}"
rounds="${2:-2}"
shift 2 || shift $# || true
work="$(mktemp -d)"
source scripts/lib/processes.sh
fail() { echo "web-push-figures: $*" >&2; exit 1; }

source scripts/lib/toolbox.sh
build_programs tarvelo-web tarvelo-demo
builds=("tarvelo-web=$bin/tarvelo-web" "$@")
node=(timeout -k 5 600 node --experimental-websocket --no-warnings scripts/web/wsload.mjs)
hz=$(getconf CLK_TCK)

echo "$(date -u '+%F %H:%M') UTC, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| build, round | changes | push p50 | p99 | max | CPU, 1,000 clients, nothing changing (30 s) |"
echo "|---|---|---|---|---|---|"
port=18280
for ((round = 1; round <= rounds; round++)); do
    for build in "${builds[@]}"; do
        label=${build%%=*} exe=$(realpath "${build#*=}")
        port=$((port + 1))
        dir="$work/$port"
        mkdir -p "$dir"
        demo_database "$dir/competicion.db" --seed 2026 --size competition >/dev/null
        write_profile "$dir" "$dir/competicion.db"
        # In its own directory: each run's journal of the day goes there, not into the checkout.
        (cd "$dir" && SARMELANTO_INI_DIR="$dir" exec timeout -k 5 900 "$exe" --listen 127.0.0.1 \
            --port "$port" --max-connections 2500 --max-per-address 0 >"$dir/web.log" 2>&1) &
        pids+=($!)
        web_pid=$(child_of "${pids[-1]}") || fail "$label did not start"
        for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/api/estado" >/dev/null && break; sleep 0.1; done
        out=$("${node[@]}" --url "ws://127.0.0.1:$port/ws" --clients 1000 --changes "$changes" \
            --db "$dir/competicion.db")
        arrived=$(grep -c "1000/1000 clients" <<<"$out" || true)
        "${node[@]}" --url "ws://127.0.0.1:$port/ws" --clients 1000 --hold 40 >"$dir/idle.log" &
        pids+=($!)
        for _ in $(seq 200); do grep -q holding "$dir/idle.log" 2>/dev/null && break; sleep 0.1; done
        sleep 3
        t0=$(cpu_ticks "$web_pid")
        sleep 30
        t1=$(cpu_ticks "$web_pid")
        cpu=$(awk -v d=$((t1 - t0)) -v hz="$hz" 'BEGIN {printf "%.1f %%", 100 * d / hz / 30}')
        wait "${pids[-1]}" 2>/dev/null || true
        kill "$web_pid" 2>/dev/null || true
        printf '| %s, %s | %s of %s reached all | %s ms | %s ms | %s ms | %s |\n' "$label" "$round" \
            "$arrived" "$changes" "$(awk '/push_p50_ms/ {print $2}' <<<"$out")" \
            "$(awk '/push_p99_ms/ {print $2}' <<<"$out")" "$(awk '/push_max_ms/ {print $2}' <<<"$out")" "$cpu"
    done
done
