#!/usr/bin/env bash
# Measures what the board costs while it runs: the board on a virtual display, on a demo
# competition (about 300 schedule rows and 19,000 scores), the list scrolling on the 20 ms timer.
# After start-up, a window of 30 s is measured on the board process alone: its CPU time
# (utime + stime of /proc/PID/stat, all threads) as a share of one core, and its peak memory
# (VmHWM of /proc/PID/status). Start-up is reported apart. Target: at most 5 % of one core.
#
# By default the board runs with --watch, which also writes a picture of it every 5 s (six in the
# window; their cost is in the figure). With --no-pictures the board runs without --watch and
# the welcome message is passed by pressing c on the virtual display (xdotool).
#
# Usage: scripts/cpu-usage.sh [--no-pictures] [--seconds N]
#   TARVELO_BOARD=PATH measures another build's tarvelo (the demo tools stay this build's).
# Exit status: 0 within the target, 1 over it, 2 when the measurement could not be made.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
pictures=true
while (($#)); do
    case $1 in
    --no-pictures) pictures=false ;;
    --seconds)
        [[ ${2:-} =~ ^[0-9]+$ ]] && (($2 >= 5 && $2 <= 300)) || {
            echo "cpu-usage.sh: --seconds takes 5 to 300" >&2
            exit 2
        }
        seconds=$2
        shift
        ;;
    *)
        echo "usage: scripts/cpu-usage.sh [--no-pictures] [--seconds N]" >&2
        exit 2
        ;;
    esac
    shift
done
target=5 # percent of one core
settle=2 # seconds between the list showing and the window

packages=(xvfb)
$pictures || packages+=(xdotool)
scripts/install-deps.sh "${packages[@]}"
source scripts/lib/toolbox.sh
build_programs tarvelo tarvelo-demo tarvelo-simulator

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-cpu.XXXXXX")
# shellcheck source=scripts/lib/processes.sh
source scripts/lib/processes.sh

fail() {
    echo "cpu-usage.sh: $*" >&2
    show_logs 20 board.err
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

tck=$(getconf CLK_TCK)
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }

# The competition, its profile and the settings the measurement is about.
demo_database "$work/competicion.db" --seed 2026 --size competition >"$work/demo.txt"
write_profile "$work" "$work/competicion.db"
sqlite3 "$work/competicion.db" "UPDATE cfg SET valor = '20' WHERE variable = 'intervalo_letrero'"
intervalo=$(sqlite3 "$work/competicion.db" "SELECT valor FROM cfg WHERE variable = 'intervalo_letrero'")
retraso=$(sqlite3 "$work/competicion.db" "SELECT valor FROM cfg WHERE variable = 'retraso_letrero'")
rows=$(sqlite3 "$work/competicion.db" "SELECT count(*) FROM tarvelo")
scores=$(sqlite3 "$work/competicion.db" "SELECT count(*) FROM puntuaciones")
limit=$((seconds + 120)) # no process started here lives longer than this
start_virtual_display "$limit"

load=$(cut -d ' ' -f 1-3 /proc/loadavg)
board_args=()
$pictures && board_args=(--watch "$work/board")
started=$EPOCHREALTIME
(cd "$work" && exec timeout -k 5 "$limit" "${TARVELO_BOARD:-$bin/tarvelo}" "${board_args[@]}" 2>"$work/board.err" >"$work/board.out") &
pids+=($!)
board=$(child_of "${pids[-1]}") || fail "the board did not start"

# Start-up ends when the list is shown: the first picture (taken right after the list appears)
# or, without pictures, the first refresh in the query log after c is pressed.
if $pictures; then
    shown="$work/board.png"
else
    shown="$work/Tarvelo.log"
    show_list_of "$board"
fi
for ((i = 0; i < 600; i++)); do
    [ -s "$shown" ] && break
    kill -0 "$board" 2>/dev/null || fail "the board ended during start-up"
    sleep 0.1
done
[ -s "$shown" ] || fail "the board did not show the list within 60 s"
shown_at=$EPOCHREALTIME
startup_ticks=$(cpu_ticks "$board") || fail "the board ended during start-up"

sleep "$settle"
t0=$EPOCHREALTIME
c0=$(cpu_ticks "$board") || fail "the board ended before the window"
r0=$(refreshes "$work/Tarvelo.log")
for ((i = 0; i < seconds; i++)); do
    sleep 1
    kill -0 "$board" 2>/dev/null || fail "the board ended during the window"
done
c1=$(cpu_ticks "$board") || fail "the board ended during the window"
t1=$EPOCHREALTIME
hwm=$(status_kb "$board" VmHWM)
rss=$(status_kb "$board" VmRSS)
threads=$(status_kb "$board" Threads)
r1=$(refreshes "$work/Tarvelo.log")
errors=$(grep -c -E '^\[(ERROR|Error)\]' "$work/board.err" || true)

wall_ms=$(ms "$t0" "$t1")
cpu_ms=$(((c1 - c0) * 1000 / tck))
read -r percent verdict < <(awk -v c="$cpu_ms" -v w="$wall_ms" -v t="$target" \
    'BEGIN { p = 100 * c / w; printf "%.2f %s\n", p, (p <= t ? "PASS" : "FAIL") }')

echo "Board CPU use: competition of $rows schedule rows and $scores scores; timer $intervalo ms,"
echo "a refresh every $retraso ticks; $(
    $pictures && echo "with --watch (a picture every 5 s, their cost included)" ||
        echo "without pictures (welcome passed with the key c)"
); load average at start: $load"
printf '  start-up to the list:   %s ms, %s ms of CPU%s\n' "$(ms "$started" "$shown_at")" \
    "$((startup_ticks * 1000 / tck))" "$($pictures && echo ' (first picture included)')"
printf '  window:                 %s ms, starting %s s after the list showed\n' "$wall_ms" "$settle"
printf '  CPU in the window:      %s ms (user+system, all %s threads)\n' "$cpu_ms" "$threads"
printf '  CPU share:              %s %% of one core\n' "$percent"
printf '  peak memory (VmHWM):    %s MiB (resident at the end: %s MiB)\n' \
    "$(awk -v k="$hwm" 'BEGIN { printf "%.1f", k / 1024 }')" \
    "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')"
printf '  refreshes in the window: %s\n' "$((r1 - r0))"
printf '  error boxes:            %s\n' "$errors"
echo "$verdict: $percent % of one core (target: at most $target %)"
# For the front page of docs/performance.md (scripts/figures-front-page.py).
$pictures || echo "figure: board-cpu | $percent % of one core | – | – | $([ "$verdict" = PASS ] && echo yes || echo no)"
[ "$verdict" = PASS ]
