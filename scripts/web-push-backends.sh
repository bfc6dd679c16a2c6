#!/usr/bin/env bash
# The push floor by database, in one run: how soon a first score reaches the live pages with the
# competition on a SQLite file, on PostgreSQL (QPSQL), and through ODBC (the SQLite ODBC driver to
# the file, psqlODBC to the server), with 1 and with 1,000 WebSocket clients
# (scripts/web/wsload.mjs). A private PostgreSQL cluster (scripts/pg-cluster.sh) holds the same
# competition as the file (tarvelo_texto); every run has a fresh copy (a file copied, a database
# made from tarvelo_texto as its template) and commits CHANGES first scores with the database's
# own client (sqlite3, psql), each timed from the return of its commit to its arrival on every
# client; then, with 1 client, how many pushes it gets over HOLD seconds while nothing changes. The
# runs alternate: every database with 1 client, then every one with 1,000, ROUNDS times.
# Usage: scripts/web-push-backends.sh [CHANGES, 10] [ROUNDS, 2] [HOLD, 20]
set -euo pipefail
cd "$(dirname "$0")/.."
changes=${1:-10} rounds=${2:-2} hold=${3:-20}
work="$(mktemp -d)"
chmod 711 "$work" # the server's user goes through it to its cluster
source scripts/lib/processes.sh
# The server first (no process of pids), then what cleanup ends, with the status kept.
trap 'status=$?; set +e; scripts/pg-cluster.sh stop "$work/pg" >/dev/null 2>&1; (exit $status); cleanup' EXIT
fail() {
    echo "web-push-backends: $*" >&2
    exit 1
}

source scripts/lib/toolbox.sh
build_programs tarvelo-web tarvelo-demo
scripts/pg-cluster.sh start "$work/pg"
scripts/pg-cluster.sh load "$work/pg" "$bin"
eval "$(scripts/pg-cluster.sh env "$work/pg")"
pg_port=$(cat "$work/pg/port")
pg="postgresql://tarvelo@127.0.0.1:$pg_port"
node=(timeout -k 5 600 node --experimental-websocket --no-warnings scripts/web/wsload.mjs)

# One run: BACKEND, CLIENTS, ROUND, PORT.
run() {
    local backend=$1 clients=$2 dir="$work/$1-$2-$3" port=$4 database commit idle=()
    mkdir -p "$dir"
    case $backend in
    sqlite | odbc-sqlite)
        cp "$TARVELO_TEST_PG_SQLITE" "$dir/competicion.db"
        commit="$dir/competicion.db" database="$dir/competicion.db"
        [ "$backend" = odbc-sqlite ] && database="odbc:DRIVER={Tarvelo SQLite3};Database=$commit"
        ;;
    postgresql | odbc-postgresql)
        local name="run_${backend//-/_}_$2_$3"
        psql -X -q -v ON_ERROR_STOP=1 "$pg/postgres" -c "CREATE DATABASE $name TEMPLATE tarvelo_texto"
        commit="$pg/$name" database="$pg/$name"
        [ "$backend" = odbc-postgresql ] &&
            database="odbc:DRIVER={Tarvelo PostgreSQL};Servername=127.0.0.1;Port=$pg_port;Database=$name;UID=tarvelo"
        ;;
    esac
    write_profile "$dir" "$database"
    # In its own directory: the service's journal goes there.
    (cd "$dir" && SARMELANTO_INI_DIR="$dir" exec timeout -k 5 900 "$bin/tarvelo-web" \
        --listen 127.0.0.1 --port "$port" --max-connections 2500 --max-per-address 0 \
        >"$dir/web.log" 2>&1) &
    pids+=($!)
    local web_pid
    web_pid=$(child_of "${pids[-1]}") || fail "tarvelo-web did not start"
    for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/api/estado" >/dev/null && break; sleep 0.1; done
    curl -sf "http://127.0.0.1:$port/api/estado" >/dev/null || fail "$backend: no answer: $(tail -n 3 "$dir/web.log")"
    ((clients == 1)) && idle=(--hold "$hold")
    "${node[@]}" --url "ws://127.0.0.1:$port/ws" --clients "$clients" --changes "$changes" \
        --db "$commit" "${idle[@]}" >"$dir/ws.log" 2>&1 || fail "$backend: the clients failed: $(tail -n 3 "$dir/ws.log")"
    kill "$web_pid" 2>/dev/null || true
    wait "${pids[-1]}" 2>/dev/null || true
    printf '| %s, %s | %s | %s of %s | %s ms | %s ms | %s ms | %s |\n' "$backend" "$3" "$clients" \
        "$(grep -c "$clients/$clients clients" "$dir/ws.log" || true)" "$changes" \
        "$(awk '/push_p50_ms/ {print $2}' "$dir/ws.log")" "$(awk '/push_p99_ms/ {print $2}' "$dir/ws.log")" \
        "$(awk '/push_max_ms/ {print $2}' "$dir/ws.log")" "$(awk '/held_binary/ {print $2}' "$dir/ws.log" | grep . || echo –)"
}

echo "$(date -u '+%F %H:%M') UTC, commit $(git rev-parse --short HEAD), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "competition: $(sqlite3 "$TARVELO_TEST_PG_SQLITE" 'SELECT count(*) FROM tarvelo') schedule rows, $changes changes a run"
echo
echo "| database, round | clients | changes that reached every client | push p50 | p99 | max | pushes in $hold s, nothing changing |"
echo "|---|---|---|---|---|---|---|"
port=18480
for ((round = 1; round <= rounds; round++)); do
    for clients in 1 1000; do
        for backend in sqlite postgresql odbc-sqlite odbc-postgresql; do
            port=$((port + 1))
            run "$backend" "$clients" "$round" "$port"
        done
    done
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
