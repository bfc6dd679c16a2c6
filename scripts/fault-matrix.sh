#!/usr/bin/env bash
# The fault matrix: injects each fault into the database of a live board (on a virtual display,
# refreshing every 100 ms) and measures whether and how soon the board comes back by itself
# after the fault's end, and whether the database is intact afterwards. SQLite rows run on a demo
# competition of about 300 schedule rows in a rollback-journal file; the PostgreSQL rows on the
# same competition copied to a private server (scripts/pg-cluster.sh), stopped and started.
# Each row prints what the board showed, the time until it showed the right list with no report
# (or the key it needed, where that is how the board is meant to behave), its report lines on
# standard error and what changed in the database; the table at the end goes into
# docs/reliability.md. One row follows tarvelo-web instead of the board: a hot journal left in a
# rollback-journal file. Takes about 10 minutes.
#
# Usage: scripts/fault-matrix.sh [--only TEXT] [--no-postgresql] [--table FILE]
#   --only TEXT      only the rows whose fault names TEXT (e.g. --only lock)
#   --no-postgresql  SQLite rows only
#   --table FILE     also writes the table (Markdown) to FILE
# Exit status: 0 when every row meets its target, 1 when one misses it, 2 when the run could not
# be made.
set -euo pipefail
cd "$(dirname "$0")/.."

args=()
postgresql=true
while (($#)); do
    case $1 in
    --only | --table)
        [ -n "${2:-}" ] || {
            echo "fault-matrix.sh: $1 takes a value" >&2
            exit 2
        }
        value=$2
        [ "$1" = --table ] && value=$(realpath -m "$2")
        args+=("$1" "$value")
        shift
        ;;
    --no-postgresql) postgresql=false ;;
    *)
        echo "usage: scripts/fault-matrix.sh [--only TEXT] [--no-postgresql] [--table FILE]" >&2
        exit 2
        ;;
    esac
    shift
done

scripts/install-deps.sh xvfb xdotool python3 >/dev/null
source scripts/lib/toolbox.sh
build_programs tarvelo tarvelo-demo tarvelo-web

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-faults.XXXXXX")
# shellcheck source=scripts/lib/processes.sh
source scripts/lib/processes.sh
# The server's own user goes through $work to the cluster, and sees nothing else.
chmod 711 "$work"
cluster="$work/pg"
stop_cluster() { # shellcheck disable=SC2317 # called from the trap
    if [ -d "$cluster" ]; then
        scripts/pg-cluster.sh stop "$cluster" >/dev/null 2>&1 || true
    fi
}
trap 'status=$?; stop_cluster; (exit $status); cleanup' EXIT

fail() {
    echo "fault-matrix.sh: $*" >&2
    exit 2
}

limit=1800 # no process started here lives longer than this
start_virtual_display "$limit"
if $postgresql; then
    scripts/pg-cluster.sh start "$cluster" || fail "the PostgreSQL server did not start"
    args+=(--pg-dir "$cluster" --pg-control "$PWD/scripts/pg-cluster.sh")
fi

echo "Fault matrix, $(date -u '+%Y-%m-%d %H:%M UTC'), sources of commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src || echo ' (with changes)')"
echo "Load average at the start: $(cut -d ' ' -f 1-3 /proc/loadavg) ($(nproc) cores)"
status=0
timeout -k 5 "$limit" /usr/bin/python3 scripts/lib/faultmatrix.py --bin "$bin" --work "$work" \
    "${args[@]}" &
pids+=($!)
wait "${pids[-1]}" || status=$?
echo "Load average at the end: $(cut -d ' ' -f 1-3 /proc/loadavg)"
exit "$status"
