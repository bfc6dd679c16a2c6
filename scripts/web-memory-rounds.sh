#!/usr/bin/env bash
# Whether tarvelo-web gives memory back: ROUNDS rounds of 1,000 WebSocket pages connecting,
# staying HOLD seconds and leaving (scripts/web/wsload.mjs), on the competition-size demo
# (SQLite), with the resident memory (VmRSS) of tarvelo-web after each round, once the pages
# have gone. Target: after the last round within 5 MiB of what it was after the second.
# Builds given (another build's tarvelo-web, say) run side by side with this build's, each on
# its own port, the rounds of all going in turn; a wrapper (valgrind, heaptrack) can be put in
# front with TARVELO_WEB_WRAPPER.
# Usage: scripts/web-memory-rounds.sh [ROUNDS, 10] [HOLD, 2] [LABEL=TARVELO-WEB ...]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-10}"
hold="${2:-2}"
shift 2 || shift $# || true
work="$(mktemp -d)"
source scripts/lib/processes.sh
fail() { echo "web-memory-rounds: $*" >&2; exit 1; }

source scripts/lib/toolbox.sh
build_programs tarvelo-web tarvelo-demo
builds=("tarvelo-web=$bin/tarvelo-web" "$@")
node=(timeout -k 5 600 node --experimental-websocket --no-warnings scripts/web/wsload.mjs)
demo_database "$work/competicion.db" --seed 2026 --size competition >/dev/null
write_profile "$work" "$work/competicion.db"

labels=() ports=() web_pids=()
port=18270
for build in "${builds[@]}"; do
    port=$((port + 1))
    # Each service with its own journal of the day, in the work folder, not the checkout's.
    # shellcheck disable=SC2086 # the wrapper is words
    SARMELANTO_INI_DIR="$work" timeout -k 5 3600 ${TARVELO_WEB_WRAPPER:-} \
        "$(realpath "${build#*=}")" --listen 127.0.0.1 --port "$port" \
        --max-connections 2500 --max-per-address 0 --journal "$work/diario-$port.sqlite" \
        >"$work/web-$port.log" 2>&1 &
    pids+=($!)
    web_pid=$(child_of "${pids[-1]}") || fail "${build%%=*} did not start"
    for _ in $(seq 300); do curl -sf "http://127.0.0.1:$port/api/estado" >/dev/null && break; sleep 0.1; done
    labels+=("${build%%=*}") ports+=("$port") web_pids+=("$web_pid")
done
rss_mib() { awk -v kb="$(status_kb "$1" VmRSS)" 'BEGIN { printf "%.1f", kb / 1024 }'; }

echo "$(date -u '+%F %H:%M') UTC, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'resident memory (MiB) at rest:'
for i in "${!labels[@]}"; do printf ' %s %s' "${labels[$i]}" "$(rss_mib "${web_pids[$i]}")"; done
echo
echo
header="| round |" rule="|---|"
for label in "${labels[@]}"; do header+=" $label |" rule+="---|"; done
echo "$header"
echo "$rule"
declare -A second last
for ((round = 1; round <= rounds; round++)); do
    line="| $round |"
    for i in "${!labels[@]}"; do
        "${node[@]}" --url "ws://127.0.0.1:${ports[$i]}/ws" --clients 1000 --hold "$hold" \
            >"$work/round.log" 2>&1 || fail "round $round: $(tail -2 "$work/round.log")"
        # The pages have gone, and the service had a quiet second after them.
        sleep 3
        rss=$(rss_mib "${web_pids[$i]}")
        line+=" $rss |"
        [ "$round" -eq 2 ] && second[$i]=$rss
        last[$i]=$rss
    done
    echo "$line"
done
echo
for i in "${!labels[@]}"; do
    awk -v l="${labels[$i]}" -v a="${second[$i]:-0}" -v b="${last[$i]}" \
        'BEGIN { printf "%s: after round 2 %.1f MiB, after the last %.1f MiB: %+.1f MiB\n", l, a, b, b - a }'
done
# This build's, for the front page of docs/performance.md (scripts/figures-front-page.py).
awk -v a="${second[0]:-0}" -v b="${last[0]}" -v n="$rounds" 'BEGIN {
    printf "figure: web-memory-waves | %+.1f MiB after %d waves | – | – | %s\n", b - a, n,
        (b - a <= 5 ? "yes" : "no") }'
