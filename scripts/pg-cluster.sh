#!/usr/bin/env bash
# A private PostgreSQL 15 cluster for the tests against real servers, with ODBC set up beside it.
#
# Usage: scripts/pg-cluster.sh start DIR        initdb and start a server in DIR (a new, private
#                                                directory), listening on 127.0.0.1 only, on a free
#                                                port, with no unix socket; writes DIR/odbcinst.ini,
#                                                DIR/odbc.ini and a file DSN for the ODBC drivers
#        scripts/pg-cluster.sh load DIR BINDIR  loads the demo competition (tarvelo-demo of BINDIR)
#                                                into two databases: tarvelo_texto (hora as text)
#                                                and tarvelo_hora (hora as time)
#        scripts/pg-cluster.sh env DIR          prints the exports the tests read (eval it)
#        scripts/pg-cluster.sh server-stop DIR  stops the server, keeps the cluster
#        scripts/pg-cluster.sh server-start DIR starts it again on the same port
#        scripts/pg-cluster.sh stop DIR         stops the server and removes DIR
#
# The superuser `tarvelo` has a password made at random for this cluster; clients find it in
# DIR/pgpass (PGPASSFILE), so neither the URIs nor the output ever show it. Run as root (as CI
# does), the server runs as the `postgres` user of Debian's postgresql package.
set -euo pipefail

pgbin=/usr/lib/postgresql/15/bin
command=${1:-}
dir=${2:-}

fail() {
    echo "pg-cluster: $*" >&2
    exit 1
}

[ -n "$command" ] && [ -n "$dir" ] || fail "usage: $0 start|load|env|server-stop|server-start|stop DIR"
[ -x "$pgbin/initdb" ] || fail "PostgreSQL 15 is not installed (scripts/install-deps.sh)"

# Runs a server binary as the owner of the cluster.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

port_is_free() {
    ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

server_start() {
    local port
    port=$(cat "$dir/port")
    as_owner "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=''" start >/dev/null
}

server_stop() {
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$pgbin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
    fi
}

odbc_driver() {
    local file
    for file in /usr/lib/*/odbc/"$1" /usr/lib/odbc/"$1"; do
        [ -f "$file" ] && {
            echo "$file"
            return
        }
    done
    fail "ODBC driver $1 not found (scripts/install-deps.sh installs it)"
}

psql_run() {
    PGPASSFILE="$dir/pgpass" "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 \
        "host=127.0.0.1 port=$(cat "$dir/port") user=tarvelo dbname=${1}" -c "$2"
}

start() {
    [ ! -e "$dir/data" ] || fail "$dir already holds a cluster"
    mkdir -p "$dir"
    chmod 711 "$dir" # the server's user goes through it to its data, and sees nothing else
    local password
    password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
    (
        umask 077
        printf '%s' "$password" >"$dir/password"
    )
    mkdir -m 700 "$dir/data"
    local pwfile
    pwfile=$(mktemp "$dir/pw.XXXXXX")
    printf '%s\n' "$password" >"$pwfile"
    if [ "$(id -u)" -eq 0 ]; then
        id postgres >/dev/null 2>&1 || fail "no postgres user (install Debian's postgresql package)"
        runuser -u postgres -- test -x "$dir" || fail "the postgres user cannot reach $dir"
        touch "$dir/server.log"
        chown postgres: "$dir/data" "$pwfile" "$dir/server.log"
    fi
    as_owner "$pgbin/initdb" -D "$dir/data" -U tarvelo --pwfile="$pwfile" \
        --auth-host=scram-sha-256 --auth-local=reject -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
        fail "initdb failed: $(tail -n 5 "$dir/initdb.log")"
    rm -f "$pwfile"
    # A throwaway cluster: durability is not what the tests are about.
    cat >>"$dir/data/postgresql.conf" <<'EOF'
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
    (
        umask 077
        printf '127.0.0.1:*:*:tarvelo:%s\n' "$password" >"$dir/pgpass"
    )

    local attempt port
    for attempt in 1 2 3 4 5 6 7 8; do
        port=$((20000 + RANDOM % 20000))
        port_is_free "$port" || continue
        echo "$port" >"$dir/port"
        server_start && break
        port=
    done
    [ -n "$port" ] || fail "the server did not start: $(tail -n 5 "$dir/server.log")"

    local psqlodbc sqliteodbc
    psqlodbc=$(odbc_driver psqlodbcw.so)
    sqliteodbc=$(odbc_driver libsqlite3odbc.so)
    cat >"$dir/odbcinst.ini" <<EOF
[Tarvelo PostgreSQL]
Description=PostgreSQL ODBC driver (Unicode)
Driver=$psqlodbc

[Tarvelo SQLite3]
Description=SQLite3 ODBC driver
Driver=$sqliteodbc
EOF
    cat >"$dir/odbc.ini" <<EOF
[tarvelo_pg]
Driver=Tarvelo PostgreSQL
Servername=127.0.0.1
Port=$port
Database=tarvelo_texto
Username=tarvelo

[tarvelo_pg_hora]
Driver=Tarvelo PostgreSQL
Servername=127.0.0.1
Port=$port
Database=tarvelo_hora
Username=tarvelo
EOF
    cat >"$dir/tarvelo_pg.dsn" <<EOF
[ODBC]
DRIVER=Tarvelo PostgreSQL
Servername=127.0.0.1
Port=$port
Database=tarvelo_texto
EOF
}

load() {
    local bindir=$1 work
    [ -x "$bindir/tarvelo-demo" ] || fail "no tarvelo-demo in $bindir (build it first)"
    work=$(mktemp -d)
    psql_run postgres "CREATE DATABASE tarvelo_texto"
    psql_run postgres "CREATE DATABASE tarvelo_hora"
    # The same competition as tarvelo_texto, kept as SQLite for comparisons.
    PGPASSFILE="$dir/pgpass" "$bindir/tarvelo-demo" --size competition --seed 7 --now 12:00 "$dir/competicion.db" \
        --copy-to "postgresql://tarvelo@127.0.0.1:$(cat "$dir/port")/tarvelo_texto" >"$work/out" ||
        fail "loading tarvelo_texto failed"
    PGPASSFILE="$dir/pgpass" "$bindir/tarvelo-demo" --size competition --seed 7 --now 12:00 "$work/hora.db" --hora-time \
        --copy-to "postgresql://tarvelo@127.0.0.1:$(cat "$dir/port")/tarvelo_hora" >"$work/out" ||
        fail "loading tarvelo_hora failed"
    rm -rf "$work"
}

case "$command" in
start) start ;;
load) load "${3:?BINDIR}" ;;
env)
    port=$(cat "$dir/port")
    echo "export PGPASSFILE='$dir/pgpass'"
    echo "export ODBCSYSINI='$dir'"
    echo "export ODBCINI='$dir/odbc.ini'"
    echo "export TARVELO_TEST_PG_DIR='$dir'"
    echo "export TARVELO_TEST_PG_CTL='$(cd "$(dirname "$0")" && pwd)/pg-cluster.sh'"
    echo "export TARVELO_TEST_PG_URI='postgresql://tarvelo@127.0.0.1:$port/tarvelo_texto'"
    echo "export TARVELO_TEST_PG_URI_HORA='postgresql://tarvelo@127.0.0.1:$port/tarvelo_hora'"
    echo "export TARVELO_TEST_PG_SQLITE='$dir/competicion.db'"
    ;;
server-stop) server_stop ;;
server-start) server_start ;;
stop)
    server_stop || true
    [ -f "$dir/password" ] && rm -rf "$dir"
    ;;
*) fail "unknown command $command" ;;
esac
