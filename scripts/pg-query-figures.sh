#!/usr/bin/env bash
# The pending-groups query at competition scale on PostgreSQL: through the board's database layer
# (QPSQL and QODBC, every row read into memory) and through psql's own \timing of the same text,
# side by side. Starts a private server of its own and stops it at the end.
# Usage: scripts/pg-query-figures.sh [RUNS]   (default 50)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-50}

source scripts/lib/toolbox.sh
build_programs tarvelo-demo tarvelo-querytime
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-figures.XXXXXX")
chmod 711 "$work" # the server's user goes through it to its cluster
trap 'scripts/pg-cluster.sh stop "$work/pg" || true; rm -rf "$work"' EXIT
scripts/pg-cluster.sh start "$work/pg"
scripts/pg-cluster.sh load "$work/pg" "$bin"
eval "$(scripts/pg-cluster.sh env "$work/pg")"
port=$(sed -n 's|.*127.0.0.1:\([0-9]*\)/.*|\1|p' <<<"$TARVELO_TEST_PG_URI")
querytime=$(program_path tarvelo-querytime)

layer() { # label DataBase
    printf '| %s | %s |\n' "$1" "$("$querytime" "$2" "$runs" "$work/query.sql")"
}

echo "| path | $runs warm runs (ms) |"
echo "|---|---|"
layer "SQLite file, board's layer (QSQLITE)" "$TARVELO_TEST_PG_SQLITE"
layer "PostgreSQL, board's layer (QPSQL), hora text" "$TARVELO_TEST_PG_URI"
layer "PostgreSQL, board's layer (QPSQL), hora time" "$TARVELO_TEST_PG_URI_HORA"
layer "PostgreSQL, board's layer (QODBC, psqlodbcw)" "odbc:DSN=tarvelo_pg"

# psql: the same text, three warm-up runs, then the timed ones; rows sent to /dev/null.
"$querytime" "$TARVELO_TEST_PG_URI" 1 "$work/query.sql" >/dev/null
{
    echo '\o /dev/null'
    for ((i = 0; i < 3; i++)); do cat "$work/query.sql"; done
    echo '\timing on'
    for ((i = 0; i < runs; i++)); do cat "$work/query.sql"; done
} >"$work/psql.sql"
/usr/lib/postgresql/15/bin/psql -X -q "host=127.0.0.1 port=$port user=tarvelo dbname=tarvelo_texto" \
    -f "$work/psql.sql" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' | sort -n >"$work/psql.ms"
awk -v runs="$runs" '{ ms[NR] = $1 } END {
    printf "| PostgreSQL, psql \\timing, hora text | runs %d min %.2f median %.2f p90 %.2f max %.2f |\n",
        NR, ms[1], ms[int(NR / 2) + 1], ms[int(NR * 9 / 10) + 1], ms[NR] }' "$work/psql.ms"
