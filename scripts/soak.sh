#!/usr/bin/env bash
# Soak test of the board against the scoring program: the board (on a virtual display, showing
# the list, refreshing every 100 ms: a 20 ms timer and a refresh every 5 ticks) and the scoring
# simulator writing 50 scores a second run together on the same SQLite file of a demo
# competition for 60 s. Afterwards it checks that every score written is in the database and
# that the board changed no setting of `cfg` but `dif_hora`.
# Targets: no write failures, no board failures (error boxes on standard error), no write
# waiting longer than 50 ms, nothing lost, `cfg` unchanged but for `dif_hora`.
#
# Usage: scripts/soak.sh [--seconds N]   (N: how long the simulator writes, 10 to 100, default 60)
# Exit status: 0 when every target is met, 1 when one is missed, 2 when the run could not be made.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
while (($#)); do
    case $1 in
    --seconds)
        [[ ${2:-} =~ ^[0-9]+$ ]] && (($2 >= 10 && $2 <= 100)) || {
            echo "soak.sh: --seconds takes 10 to 100" >&2
            exit 2
        }
        seconds=$2
        shift
        ;;
    *)
        echo "usage: scripts/soak.sh [--seconds N]" >&2
        exit 2
        ;;
    esac
    shift
done
rate=50          # scores a second
max_wait_ms=50   # the longest a write may wait
intervalo=20     # ms between timer ticks
retraso=5        # ticks per refresh: a refresh every 100 ms

scripts/install-deps.sh xvfb
source scripts/lib/toolbox.sh
build_programs tarvelo tarvelo-demo tarvelo-simulator

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-soak.XXXXXX")
# shellcheck source=scripts/lib/processes.sh
source scripts/lib/processes.sh

fail() {
    echo "soak.sh: $*" >&2
    show_logs 20 board.err simulator.out
    exit 2
}

# Entries of the query log that are the pending-groups query: one per refresh.
refreshes() {
    [ -f "$1" ] || {
        echo 0
        return
    }
    LC_ALL=C awk 'BEGIN { RS = "\r\n\r\n" } /^SELECT \* FROM tarvelo/ { n++ } END { print n + 0 }' "$1"
}

# Every row of cfg but dif_hora, exactly as stored.
dump_cfg() {
    sqlite3 -cmd '.mode quote' "$db" \
        "SELECT rowid, * FROM cfg WHERE variable IS NOT 'dif_hora' ORDER BY rowid"
}

# The value the simulator printed after "label: ".
simulated() { sed -n "s/^$1: \([0-9]*\).*/\1/p" "$work/simulator.out" | head -n 1; }

db="$work/competicion.db"
demo_database "$db" --seed 2026 --size competition >"$work/demo.txt"
write_profile "$work" "$db"
sqlite3 "$db" "UPDATE cfg SET valor = '$intervalo' WHERE variable = 'intervalo_letrero';
               UPDATE cfg SET valor = '$retraso' WHERE variable = 'retraso_letrero'"
dump_cfg >"$work/cfg.before"
limit=$((seconds + 60)) # no process started here lives longer than this
start_virtual_display "$limit"

(cd "$work" && exec timeout -k 5 "$limit" "$bin/tarvelo" --watch "$work/board" \
    2>"$work/board.err" >"$work/board.out") &
pids+=($!)
board=$(child_of "${pids[-1]}") || fail "the board did not start"
for ((i = 0; i < 600; i++)); do
    [ -s "$work/board.png" ] && break
    kill -0 "$board" 2>/dev/null || fail "the board ended during start-up"
    sleep 0.1
done
[ -s "$work/board.png" ] || fail "the board did not show the list within 60 s"

before=$(sqlite3 "$db" "SELECT count(*) FROM puntuaciones")
r0=$(refreshes "$work/Tarvelo.log")
t0=$EPOCHREALTIME
sim_status=0
timeout -k 5 $((seconds + 30)) "$bin/tarvelo-simulator" "$db" --scores-per-second "$rate" \
    --duration "$seconds" >"$work/simulator.out" 2>&1 &
pids+=($!)
wait "${pids[-1]}" || sim_status=$?
t1=$EPOCHREALTIME
board_alive=true
kill -0 "$board" 2>/dev/null || board_alive=false
r1=$(refreshes "$work/Tarvelo.log")
# The board is stopped before the checks, so that they read what it leaves behind.
kill -TERM "$board" 2>/dev/null || true
for ((i = 0; i < 50; i++)); do
    kill -0 "$board" 2>/dev/null || break
    sleep 0.1
done

written=$(simulated 'puntuaciones escritas')
failures=$(simulated 'fallos de escritura')
longest=$(simulated 'espera más larga de una escritura')
[ -n "$written" ] && [ -n "$failures" ] && [ -n "$longest" ] ||
    fail "the simulator printed no figures (exit status $sim_status)"
after=$(sqlite3 "$db" "SELECT count(*) FROM puntuaciones")
dump_cfg >"$work/cfg.after"
board_failures=$(grep -c -E '^\[(ERROR|Error)\]' "$work/board.err" || true)
other_boxes=$(grep -c -E '^\[' "$work/board.err" || true)
other_boxes=$((other_boxes - board_failures))
wall_ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", (b - a) * 1000 }')
refreshed=$((r1 - r0))

echo "Soak: the board (timer $intervalo ms, a refresh every $retraso ticks) and the simulator at $rate"
echo "scores a second for ${seconds} s on the same SQLite file; load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
printf '  scores written:            %s (simulator exit status %s)\n' "$written" "$sim_status"
printf '  write failures:            %s\n' "$failures"
printf '  longest wait of a write:   %s ms\n' "$longest"
sed -n 's/^esperas de más de 50 ms: \(.*\)/  writes waiting over 50 ms: \1 (count, then each in ms)/p' "$work/simulator.out"
sed -n 's/^último error: /  last write error:          /p' "$work/simulator.out"
printf '  board failures:            %s error boxes%s\n' "$board_failures" \
    "$( ((other_boxes > 0)) && echo ", and $other_boxes other boxes")"
$board_alive || echo "  the board ended before the simulator"
printf '  refreshes of the board:    %s in %s ms (%s a second)\n' "$refreshed" "$wall_ms" \
    "$(awk -v n="$refreshed" -v w="$wall_ms" 'BEGIN { printf "%.1f", (w > 0 ? 1000 * n / w : 0) }')"
printf '  scores in the database:    %s before, %s after (%s more)\n' "$before" "$after" \
    "$((after - before))"

ok=true
check() { # check DESCRIPTION CONDITION...
    local description=$1
    shift
    if "$@"; then
        echo "PASS: $description"
    else
        echo "FAIL: $description"
        ok=false
    fi
}
check "no write failures ($failures)" test "$failures" -eq 0
board_ok() { [ "$board_failures" -eq 0 ] && $board_alive; }
check "no board failures ($board_failures error boxes$($board_alive || echo ', the board ended early'))" board_ok
check "longest write wait at most $max_wait_ms ms ($longest ms)" test "$longest" -le "$max_wait_ms"
check "nothing lost ($((after - before)) new scores in the database, $written written)" \
    test $((after - before)) -eq "$written"
if cmp -s "$work/cfg.before" "$work/cfg.after"; then
    echo "PASS: cfg unchanged but for dif_hora"
else
    echo "FAIL: cfg changed beyond dif_hora:"
    diff "$work/cfg.before" "$work/cfg.after" | sed 's/^/  /' || true
    ok=false
fi
# For the front page of docs/performance.md (scripts/figures-front-page.py).
echo "figure: soak | $written written in ${seconds} s, $((written - (after - before))) lost, $failures write failures, $board_failures board failures, longest write wait $longest ms | – | – | $($ok && echo yes || echo no)"
$ok
