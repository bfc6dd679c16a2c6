#!/usr/bin/env bash
# The board and tarvelo-web side by side on one machine, in one run: the real board (on a virtual
# display, the list scrolling on the 20 ms timer, its scroll steps traced) and tarvelo-web on the
# same competition-size demo database, measured in phases that follow one another, round after
# round, so that the drift of a shared machine falls on every phase alike:
#
#   quiet    tarvelo-web running, no client
#   clients  1,000 WebSocket clients connected, nothing changing
#   load     the same clients while requests arrive at a steady 200 a second (open loop:
#            scripts/web/pacer.mjs; the page, its script, the board state, the whole day, a couple)
#
# For each kind of phase, all rounds pooled: the gaps between the board's scroll steps (median,
# p99, max, and how many are longer than 2.5 timer intervals), the CPU of the board's main thread
# per scroll step (the tick, its painting and its events; every tick scrolls, the refreshing ones
# too), the length of the tick itself and of the window's handling of each tick's result from the
# database thread (both timed by the board, in its trace), and the CPU of the board and of
# tarvelo-web as a share of one core. Only loopback is used.
#
# With a Release build of the benchmarks (build/bench, docs/performance.md), the scroll-step tick
# is also timed as its benchmark times it (BM_ScrollStepTick, medians of 5 runs of 30,000 ticks),
# once right after each quiet window and once during each load phase, with the requests going on.
#
# Targets: under load the list moves as it does without (the median gap within 1 ms of the quiet
# phases', the p99 within 5 ms of theirs), the benchmarked scroll-step tick stays within its 100 µs
# while the requests arrive, and tarvelo-web uses at most 10 % of a core while nothing changes (the
# clients phase; the load phase is printed beside it).
# The median gap is a little over the interval even when quiet: every tick starts the timer's
# interval afresh as it enables the timer again.
#
# Usage: scripts/web-board-figures.sh [--seconds N] [--rounds N] [--rate N]
#   --seconds  length of each phase's window (30 by default), --rounds (2), --rate (200 a second)
# Exit status: 0 within the targets, 1 over them, 2 when the measurement could not be made.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30 rounds=2 rate=200
while (($#)); do
    case $1 in
    --seconds | --rounds | --rate)
        [[ ${2:-} =~ ^[0-9]+$ ]] && (($2 > 0)) || {
            echo "web-board-figures: $1 takes a whole number above 0" >&2
            exit 2
        }
        declare "${1#--}=$2"
        shift
        ;;
    *)
        echo "usage: scripts/web-board-figures.sh [--seconds N] [--rounds N] [--rate N]" >&2
        exit 2
        ;;
    esac
    shift
done
clients=1000
settle=3 # seconds between a change of phase and its window

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-webboard.XXXXXX")
# shellcheck source=scripts/lib/processes.sh
source scripts/lib/processes.sh
fail() {
    echo "web-board-figures: $*" >&2
    show_logs 10 board.err
    exit 2
}

source scripts/lib/toolbox.sh
build_programs tarvelo tarvelo-web tarvelo-demo
for tool in Xvfb xdotool node sqlite3 curl; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh)"
done
# Nanoseconds the process's main thread has run.
main_thread_ns() { cut -d ' ' -f 1 "/proc/$1/task/$1/schedstat"; }
db="$work/competicion.db"
demo_database "$db" --seed 2026 --size competition >/dev/null
write_profile "$work" "$db"
sqlite3 "$db" "UPDATE cfg SET valor = '20' WHERE variable = 'intervalo_letrero'"
interval=$(sqlite3 "$db" "SELECT valor FROM cfg WHERE variable = 'intervalo_letrero'")
retraso=$(sqlite3 "$db" "SELECT valor FROM cfg WHERE variable = 'retraso_letrero'")
dorsal=$(sqlite3 "$db" "SELECT MIN(dorsal) FROM dorsales")
limit=$((rounds * (3 * seconds + 6 * settle + 80) + 120)) # no process here lives longer
start_virtual_display "$limit"                           # also points SARMELANTO_INI_DIR at $work

port=18191
timeout -k 5 "$limit" "$bin/tarvelo-web" --listen 127.0.0.1 --port "$port" \
    --max-connections 2500 --max-per-address 0 >"$work/web.log" 2>&1 &
pids+=($!)
web=$(child_of "${pids[-1]}") || fail "tarvelo-web did not start: $(tail -n 3 "$work/web.log")"
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/api/estado" -o /dev/null && break; sleep 0.1; done
curl -sf "http://127.0.0.1:$port/api/estado" -o /dev/null ||
    fail "tarvelo-web did not answer: $(tail -n 3 "$work/web.log")"

# The board, without pictures; the welcome message is passed with the key c.
(cd "$work" && TARVELO_SCROLL_TRACE="$work/steps" exec timeout -k 5 "$limit" "$bin/tarvelo" \
    2>"$work/board.err" >"$work/board.out") &
pids+=($!)
board=$(child_of "${pids[-1]}") || fail "the board did not start"
show_list_of "$board"
for ((i = 0; i < 300; i++)); do
    [ -s "$work/steps" ] && break
    kill -0 "$board" 2>/dev/null || fail "the board ended during start-up"
    sleep 0.1
done
[ -s "$work/steps" ] || fail "the board did not scroll within 30 s"
zero=$(node scripts/web/steps.mjs zero "$work/steps" 4) || fail "the scroll trace did not grow"

# The scroll-step tick's benchmark, when a Release build of it is there.
bench="$PWD/build/bench/benchmarks/tarvelo_bench"
bench_seconds=0
[ -x "$bench" ] && bench_seconds=15
# The median of BM_ScrollStepTick in µs, appended to $work/bench as "KIND MEDIAN".
bench_tick() {
    ((bench_seconds > 0)) || return 0
    local median
    median=$(cd "$work" && QT_QPA_PLATFORM=offscreen timeout -k 5 120 "$bench" \
        --benchmark_filter='^BM_ScrollStepTick/' --benchmark_format=csv 2>/dev/null |
        awk -F, '/_median"/ { print $3 }') || fail "the tick's benchmark failed"
    [ -n "$median" ] || fail "the tick's benchmark printed no median"
    echo "$1 $median" >>"$work/bench"
}

node=(node --experimental-websocket --no-warnings)
# One window of a phase: its bounds and the counters at both ends, as one line of $work/phases.
measure() {
    local kind=$1 t0 t1 b0 b1 w0 w1 m0 m1
    t0=$EPOCHREALTIME b0=$(cpu_ticks "$board") w0=$(cpu_ticks "$web") m0=$(main_thread_ns "$board")
    sleep "$seconds"
    t1=$EPOCHREALTIME b1=$(cpu_ticks "$board") w1=$(cpu_ticks "$web") m1=$(main_thread_ns "$board")
    kill -0 "$board" 2>/dev/null || fail "the board ended during the $kind phase"
    echo "$kind $t0 $t1 $((b1 - b0)) $((w1 - w0)) $((m1 - m0))" >>"$work/phases"
}

paths="/api/estado,/api/programa,/api/estado,/,/api/estado,/app.js,/api/estado,/api/pareja/$dorsal"
for ((round = 1; round <= rounds; round++)); do
    echo "round $round of $rounds: quiet, $clients clients, $clients clients + $rate requests/s ($seconds s each)" >&2
    sleep "$settle"
    measure quiet
    bench_tick quiet

    timeout -k 5 "$limit" "${node[@]}" scripts/web/wsload.mjs --url "ws://127.0.0.1:$port/ws" \
        --clients "$clients" --hold "$limit" >"$work/clients.log" 2>&1 &
    holder=$!
    pids+=("$holder")
    for ((i = 0; i < 600; i++)); do
        grep -q holding "$work/clients.log" && break
        kill -0 "$holder" 2>/dev/null || fail "the WebSocket clients ended: $(tail -n 3 "$work/clients.log")"
        sleep 0.1
    done
    grep -q holding "$work/clients.log" || fail "the $clients WebSocket clients did not connect in 60 s"
    sleep "$settle"
    measure clients

    timeout -k 5 "$limit" "${node[@]}" scripts/web/pacer.mjs --base "http://127.0.0.1:$port" \
        --rate "$rate" --seconds $((seconds + 2 * settle + bench_seconds)) --paths "$paths" \
        >>"$work/pacer.log" 2>&1 &
    pacer=$!
    pids+=("$pacer")
    sleep "$settle"
    measure load
    bench_tick load
    wait "$pacer" || fail "the request pacer failed: $(tail -n 3 "$work/pacer.log")"
    kill -TERM "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
done
sleep 2 # the trace reaches its file about once a second

tck=$(getconf CLK_TCK)
echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo); load average $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "competition: $(sqlite3 "$db" 'SELECT count(*) FROM tarvelo') schedule rows, $(sqlite3 "$db" 'SELECT count(*) FROM puntuaciones') scores; board timer $interval ms, a refresh every $retraso ticks"
echo "$rounds rounds of $seconds s per phase; the requests of each load phase (and $settle s either side,"
echo "and the tick's benchmark after it):"
sed 's/^/  /' "$work/pacer.log"
echo
printf '%-8s %6s %7s %7s %7s %5s %5s %18s %7s %6s %6s %10s %8s\n' phase steps median p99 max late \
    main "tick cpu mean/p99" "wall" result bench "board CPU" "web CPU"
verdict=PASS
for kind in quiet clients load; do
    windows=() board_ticks=0 web_ticks=0 main_ns=0 wall=0
    while read -r k t0 t1 b w m; do
        [ "$k" = "$kind" ] || continue
        windows+=("$t0:$t1")
        board_ticks=$((board_ticks + b)) web_ticks=$((web_ticks + w))
        main_ns=$((main_ns + m))
        wall=$(awk -v a="$wall" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.6f", a + t1 - t0 }')
    done <"$work/phases"
    read -r _ steps _ _ _ median _ p99 _ max _ late _ tick_mean _ tick_p99 tick_wall _ result_mean _ _ _ \
        < <(node scripts/web/steps.mjs gaps "$work/steps" "$zero" "$interval" "${windows[@]}") ||
        fail "no scroll steps in the $kind windows"
    bench_median=$(awk -v k="$kind" '$1 == k { s += $2; n++ } END { print (n ? sprintf("%.1f", s / n) : "-") }' \
        "$work/bench" 2>/dev/null || echo -)
    read -r per_step board_pct web_pct < <(awk -v m="$main_ns" -v s="$steps" \
        -v b="$board_ticks" -v w="$web_ticks" -v hz="$tck" -v wall="$wall" 'BEGIN {
            printf "%.0f %.1f %.1f\n", m / 1000 / s, 100 * b / hz / wall, 100 * w / hz / wall }')
    printf '%-8s %6s %7s %7s %7s %5s %5s %18s %7s %6s %6s %9s%% %7s%%\n' "$kind" "$steps" "$median" \
        "$p99" "$max" "$late" "$per_step" "$tick_mean/$tick_p99" "$tick_wall" "$result_mean" \
        "$bench_median" "$board_pct" "$web_pct"
    [ "$kind" = quiet ] && quiet_median=$median quiet_p99=$p99
    if [ "$kind" = load ]; then
        awk -v m="$median" -v qm="$quiet_median" -v p="$p99" -v qp="$quiet_p99" \
            'BEGIN { exit !(m <= qm + 1 && p <= qp + 5) }' || verdict=FAIL
        if [ "$bench_median" != - ]; then
            awk -v b="$bench_median" 'BEGIN { exit !(b <= 100) }' || verdict=FAIL
        fi
    fi
    if [ "$kind" = clients ]; then
        awk -v w="$web_pct" 'BEGIN { exit !(w <= 10) }' || verdict=FAIL
    fi
done
echo "(gaps in ms; late: gaps longer than 2.5 intervals; main: CPU µs of the board's main thread per"
echo " scroll step; tick: the processor µs of each tick on the window's thread (mean and p99), wall: its"
echo " median length in µs; result: mean processor µs of the window's handling of each tick's result"
echo " from the database thread; all timed by the board itself; bench: BM_ScrollStepTick's median µs)"
echo "$verdict: under load, the median gap within 1 ms of the quiet one and the p99 within 5 ms of it,"
echo "  the benchmarked scroll-step tick within 100 µs; tarvelo-web at most 10 % of a core with"
echo "  $clients clients and nothing changing"
[ "$verdict" = PASS ]
