#!/usr/bin/env bash
# Hostile clients against tarvelo-web, on loopback only, for docs/reliability.md ("Hostile
# clients"): a ping flood that never reads its pongs, 500 connections holding slots with blank
# lines, clients that pipeline 800 KB of requests and never read, and request heads sent a byte
# at a time. Each attack is bounded in time (15 s by default) and in connections; a normal client
# asks all the while. The table gives the service's memory, its processor use and the normal
# client's latency during and after each attack. The service runs with --max-connections 500.
#
# Usage: scripts/hostile-clients.sh [--web PATH] [--seconds N] [--only TEXT]
#   --web PATH    another tarvelo-web to attack (an older build, for a figure before a change);
#                 it is given only the options every version knows
#   --seconds N   how long each attack lasts
#   --only TEXT   only the attacks whose name holds TEXT
set -euo pipefail
cd "$(dirname "$0")/.."
work="$(mktemp -d)"
source scripts/lib/processes.sh
fail() {
    echo "hostile-clients: $*" >&2
    show_logs 5 web.log
    exit 1
}

source scripts/lib/toolbox.sh
build_programs tarvelo-web tarvelo-demo
web="$bin/tarvelo-web"
extra=(--max-per-address 20)
args=()
while (($#)); do
    case $1 in
    --web)
        web=$(realpath "$2")
        extra=()
        shift
        ;;
    --seconds | --only)
        args+=("$1" "$2")
        shift
        ;;
    *) fail "usage: scripts/hostile-clients.sh [--web PATH] [--seconds N] [--only TEXT]" ;;
    esac
    shift
done
[ -x "$web" ] || fail "$web is not a program"

db="$work/competicion.db"
demo_database "$db" --seed 2026 --size competition >/dev/null
write_profile "$work" "$db"
port=18191
SARMELANTO_INI_DIR="$work" timeout -k 5 900 "$web" --listen 127.0.0.1 --port "$port" \
    --max-connections 500 "${extra[@]}" >"$work/web.log" 2>&1 &
pids+=($!)
web_pid=$(child_of "${pids[-1]}") || fail "tarvelo-web did not start"
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/api/estado" -o /dev/null && break; sleep 0.1; done
curl -sf "http://127.0.0.1:$port/api/estado" -o /dev/null || fail "tarvelo-web did not answer"

echo "Hostile clients, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "service: $web ${extra[*]}"
timeout -k 5 600 python3 scripts/lib/hostile.py --port "$port" --pid "$web_pid" "${args[@]}" &
pids+=($!)
wait "${pids[-1]}"
if kill -0 "$web_pid" 2>/dev/null; then
    echo "tarvelo-web still running at the end"
else
    fail "tarvelo-web ended during the attacks"
fi
