#!/usr/bin/env bash
# The whole programme (/api/programa, about 50 KB at competition scale) served by tarvelo-web
# beside nginx serving the same bytes from a file, plain and compressed (nginx with gzip_static
# on the same precompressed file). wrk -t2 -c100, keep-alive, the servers in alternation, each
# round taking every server once, so that the drift of the shared machine falls on all alike.
# Only loopback is used; the load comes from one address, so the cap per address is lifted.
#
# Usage: scripts/web-programme-figures.sh [SECONDS per wrk run, 10] [ROUNDS, 3] [LABEL=TARVELO-WEB ...]
#   Builds given (another build's tarvelo-web, say) run beside this build's, in the same rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-10}"
rounds="${2:-3}"
shift 2 || shift $# || true
work="$(mktemp -d)"
source scripts/lib/processes.sh
fail() { echo "web-programme-figures: $*" >&2; exit 1; }

source scripts/lib/toolbox.sh
build_programs tarvelo-web tarvelo-demo
db="$work/competicion.db"
demo_database "$db" --seed 2026 --size competition >/dev/null
write_profile "$work" "$db"

labels=() ports=()
start_web() { # label binary port
    # Each service with its own journal of the day, in the work folder, not the checkout's.
    SARMELANTO_INI_DIR="$work" timeout -k 5 3600 "$2" --listen 127.0.0.1 --port "$3" \
        --max-connections 2500 --max-per-address 0 --journal "$work/diario-$3.sqlite" \
        >"$work/web-$3.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        curl -sf "http://127.0.0.1:$3/api/programa" -o "$work/programa-$3.json" && break
        sleep 0.1
    done
    [ -s "$work/programa-$3.json" ] || fail "$1 did not answer: $(tail -3 "$work/web-$3.log")"
    labels+=("$1") ports+=("$3")
}
port=18191
start_web "tarvelo-web" "$bin/tarvelo-web" $port
for build in "$@"; do
    port=$((port + 1))
    start_web "${build%%=*}" "$(realpath "${build#*=}")" $port
done
cmp -s "$work/programa-18191.json" "$work/programa-$port.json" ||
    fail "the builds do not serve the same programme"

port_nginx=18190
mkdir -p "$work/nginx/static/api" "$work/nginx/tmp"
cp "$work/programa-18191.json" "$work/nginx/static/api/programa"
# The precompressed copy for gzip_static: the bytes tarvelo-web itself sends compressed.
curl -s -H 'Accept-Encoding: gzip' "http://127.0.0.1:18191/api/programa" \
    -o "$work/nginx/static/api/programa.gz"
gunzip -c "$work/nginx/static/api/programa.gz" | cmp -s - "$work/programa-18191.json" ||
    fail "tarvelo-web's gzip answer does not decompress to its plain answer"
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
    server {
        listen 127.0.0.1:$port_nginx;
        root $work/nginx/static;
        default_type application/json;
        gzip_static on;
        gzip_vary on;
    }
}
CONF
timeout -k 5 3600 nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' \
    >"$work/nginx/out.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port_nginx/api/programa" >/dev/null && break; sleep 0.1; done
cmp -s "$work/programa-18191.json" <(curl -s "http://127.0.0.1:$port_nginx/api/programa") ||
    fail "nginx does not serve the same JSON"
cmp -s "$work/nginx/static/api/programa.gz" \
    <(curl -s -H 'Accept-Encoding: gzip' "http://127.0.0.1:$port_nginx/api/programa") ||
    fail "nginx does not serve the same compressed bytes"

# run_wrk LABEL URL [HEADER]: one line of figures.
run_wrk() {
    local out
    if [ -n "${3:-}" ]; then
        out="$(wrk -t2 -c100 -d"${secs}s" --latency -H "$3" "$2")"
    else
        out="$(wrk -t2 -c100 -d"${secs}s" --latency "$2")"
    fi
    printf '| %s | %s | %s | %s | %s |\n' "$1" \
        "$(awk '/Requests\/sec/ {print $2}' <<<"$out")" \
        "$(awk '$1 == "50%" {print $2}' <<<"$out")" \
        "$(awk '$1 == "99%" {print $2}' <<<"$out")" \
        "$(awk '/Transfer\/sec/ {print $2}' <<<"$out")"
}

echo "$(date -u '+%F %H:%M') UTC, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "/api/programa: $(stat -c %s "$work/programa-18191.json") bytes, gzip $(stat -c %s "$work/nginx/static/api/programa.gz") bytes; wrk -t2 -c100 -d${secs}s"
echo
echo "| server, round | requests/s | p50 | p99 | transfer/s |"
echo "|---|---|---|---|---|"
for ((round = 1; round <= rounds; round++)); do
    run_wrk "nginx, plain, $round" "http://127.0.0.1:$port_nginx/api/programa"
    for i in "${!labels[@]}"; do
        run_wrk "${labels[$i]}, plain, $round" "http://127.0.0.1:${ports[$i]}/api/programa"
    done
    run_wrk "nginx, gzip, $round" "http://127.0.0.1:$port_nginx/api/programa" "Accept-Encoding: gzip"
    for i in "${!labels[@]}"; do
        run_wrk "${labels[$i]}, gzip, $round" "http://127.0.0.1:${ports[$i]}/api/programa" \
            "Accept-Encoding: gzip"
    done
done
