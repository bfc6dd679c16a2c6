#!/usr/bin/env bash
# Figures of tarvelo-web on this machine, in one run, printed for docs/performance.md
# ("tarvelo-web"): push latency to 1,000 WebSocket clients, /api/estado under wrk (100 keep-alive
# connections) side by side with nginx serving a static copy of the same JSON, CPU of an idle
# service with 1,000 clients, memory with 2,000 open WebSockets, and the same JSON through nginx as
# a caching reverse proxy in front of tarvelo-web. Only loopback is used; the load comes from one
# address, so the cap per address is lifted.
# Usage: scripts/web-figures.sh [seconds per wrk run, 10 by default]
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-10}"
work="$(mktemp -d)"
source scripts/lib/processes.sh
fail() { echo "web-figures: $*" >&2; exit 1; }

source scripts/lib/toolbox.sh
build_programs tarvelo-web tarvelo-demo
db="$work/competicion.db"
demo_database "$db" --seed 2026 --size competition >/dev/null
write_profile "$work" "$db"

port_web=18181 port_nginx=18182 port_proxy=18183
SARMELANTO_INI_DIR="$work" timeout -k 5 1800 "$bin/tarvelo-web" --listen 127.0.0.1 \
    --port "$port_web" --max-connections 2500 --max-per-address 0 --journal "$work/diario.sqlite" \
    >"$work/web.log" 2>&1 &
pids+=($!)
web_pid=$(child_of "${pids[-1]}") || fail "tarvelo-web did not start: $(tail -3 "$work/web.log")"
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port_web/api/estado" -o "$work/estado.json" && break; sleep 0.1; done
[ -s "$work/estado.json" ] || fail "tarvelo-web did not answer: $(tail -3 "$work/web.log")"

# nginx: the static copy, and the caching reverse proxy of docs/deployment.md.
mkdir -p "$work/nginx/static/api" "$work/nginx/cache"
cp "$work/estado.json" "$work/nginx/static/api/estado"
# As root, nginx's workers would run as nobody and could not read the temporary directory.
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root root;"
cat >"$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $work/nginx/tmp; proxy_temp_path $work/nginx/tmp;
    fastcgi_temp_path $work/nginx/tmp; uwsgi_temp_path $work/nginx/tmp; scgi_temp_path $work/nginx/tmp;
    proxy_cache_path $work/nginx/cache keys_zone=tarvelo:1m max_size=50m inactive=10m;
    map \$http_upgrade \$connection_upgrade { default upgrade; '' close; }
    server {
        listen 127.0.0.1:$port_nginx;
        root $work/nginx/static;
        default_type application/json;
    }
    server {
        listen 127.0.0.1:$port_proxy;
        location /ws {
            proxy_pass http://127.0.0.1:$port_web;
            proxy_http_version 1.1;
            proxy_set_header Upgrade \$http_upgrade;
            proxy_set_header Connection \$connection_upgrade;
            proxy_read_timeout 1h;
        }
        location /api/ {
            proxy_pass http://127.0.0.1:$port_web;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_cache tarvelo;
            proxy_cache_valid 200 1s;
            proxy_cache_lock on;
            proxy_cache_use_stale updating error timeout;
            add_header X-Cache \$upstream_cache_status;
        }
        location / {
            proxy_pass http://127.0.0.1:$port_web;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
        }
    }
}
CONF
mkdir -p "$work/nginx/tmp"
timeout -k 5 1800 nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' \
    >"$work/nginx/out.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port_nginx/api/estado" >/dev/null && break; sleep 0.1; done

cmp -s "$work/estado.json" <(curl -s "http://127.0.0.1:$port_nginx/api/estado") ||
    fail "nginx does not serve the same JSON"

run_wrk() { # name url
    local out
    out="$(wrk -t2 -c100 -d"${secs}s" --latency "$2")"
    printf '%-28s %12s req/s   p50 %8s   p99 %8s\n' "$1" \
        "$(awk '/Requests\/sec/ {print $2}' <<<"$out")" \
        "$(awk '$1 == "50%" {print $2}' <<<"$out")" \
        "$(awk '$1 == "99%" {print $2}' <<<"$out")"
}
rss_mb() { awk -v kb="$(status_kb "$1" VmRSS)" 'BEGIN { printf "%.1f", kb / 1024 }'; }

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
echo "competition: $(sqlite3 "$db" 'SELECT count(*) FROM tarvelo') schedule rows, $(sqlite3 "$db" 'SELECT count(*) FROM puntuaciones') scores; /api/estado is $(stat -c %s "$work/estado.json") bytes, /api/programa $(curl -s "http://127.0.0.1:$port_web/api/programa" | wc -c) bytes"
echo "memory of tarvelo-web at rest: $(rss_mb "$web_pid") MB"
echo
echo "== /api/estado, wrk -t2 -c100 -d${secs}s, keep-alive"
run_wrk "nginx, static copy" "http://127.0.0.1:$port_nginx/api/estado"
run_wrk "tarvelo-web" "http://127.0.0.1:$port_web/api/estado"
run_wrk "nginx cache -> tarvelo-web" "http://127.0.0.1:$port_proxy/api/estado"

node=(timeout -k 5 600 node --experimental-websocket --no-warnings scripts/web/wsload.mjs)
echo
echo "== push latency, 1,000 WebSocket clients, commit of a first score to arrival"
"${node[@]}" --url "ws://127.0.0.1:$port_web/ws" --clients 1000 --changes 5 --db "$db" | grep -E '^(push|change)'

echo
echo "== idle with 1,000 WebSocket clients (nothing changes), 30 s"
"${node[@]}" --url "ws://127.0.0.1:$port_web/ws" --clients 1000 --hold 40 >"$work/idle.log" &
pids+=($!)
for _ in $(seq 200); do grep -q holding "$work/idle.log" 2>/dev/null && break; sleep 0.1; done
sleep 3
t0=$(cpu_ticks "$web_pid")
sleep 30
t1=$(cpu_ticks "$web_pid")
hz=$(getconf CLK_TCK)
awk -v d=$((t1 - t0)) -v hz="$hz" 'BEGIN {printf "cpu of tarvelo-web: %.1f %% of one core\n", 100 * d / hz / 30}'
wait "${pids[-1]}" 2>/dev/null || true

echo
echo "== memory with 2,000 open WebSockets"
"${node[@]}" --url "ws://127.0.0.1:$port_web/ws" --clients 2000 --hold 8 >"$work/mem.log" &
pids+=($!)
for _ in $(seq 300); do grep -q holding "$work/mem.log" 2>/dev/null && break; sleep 0.1; done
sleep 3
echo "rss of tarvelo-web: $(rss_mb "$web_pid") MB ($(grep connected "$work/mem.log"))"
wait "${pids[-1]}" 2>/dev/null || true

echo
echo "== through the nginx caching proxy: WebSocket pass-through, 1,000 clients"
"${node[@]}" --url "ws://127.0.0.1:$port_proxy/ws" --clients 1000 --changes 3 --db "$db" | grep -E '^push'
echo "cache status of two quick requests: $(curl -s -o /dev/null -D - "http://127.0.0.1:$port_proxy/api/programa" | awk '/X-Cache/ {print $2}' | tr -d '\r') then $(curl -s -o /dev/null -D - "http://127.0.0.1:$port_proxy/api/programa" | awk '/X-Cache/ {print $2}' | tr -d '\r')"
