#!/usr/bin/env bash
# Measures the board's painting against its floor, side by side on one virtual display: the board
# scrolling its list (a demo competition, 20 ms timer, one pixel a tick at 803 × 603) and
# tarvelo-scrollfloor, a minimal Qt program that scrolls the board's own picture (its snapshot at
# the same size) by the same step at the same rate, repainting its whole window at each step; a
# second floor (--blit) scrolls what it shows and paints only the strip that comes in.
#
# The three programs run on one Xvfb screen, next to each other, and are started once. Each
# measuring window lets one of them run and holds the other two stopped (SIGSTOP), so the X
# server's CPU in that window is that program's share. A round measures board, floor and blit
# floor one after the other; the rounds repeat, so that the machine's drift shows as the spread
# of the ratios and not as a difference between the programs. CPU time is the sum over all
# threads of /proc/PID/task/*/schedstat (nanoseconds), as a share of one core.
#
# SIZE is WxH: 803x603 is the board's own window; any other size is a screen the board fills
# (--screen-size), the floor's step scaled as the board's is.
#
# Usage: scripts/paint-floor.sh [--seconds N] [--rounds N] [SIZE...]   (default: 803x603 1920x1080)
# Exit status: 0 when the median ratio board / floor is at most 1.3 at every size, 1 otherwise,
# 2 when the measurement could not be made.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=15
rounds=3
sizes=()
while (($#)); do
    case $1 in
    --seconds | --rounds)
        [[ ${2:-} =~ ^[0-9]+$ ]] && (($2 >= 1 && $2 <= 300)) || {
            echo "paint-floor.sh: $1 takes 1 to 300" >&2
            exit 2
        }
        if [ "$1" = --seconds ]; then seconds=$2; else rounds=$2; fi
        shift
        ;;
    [0-9]*x[0-9]*) sizes+=("$1") ;;
    *)
        echo "usage: scripts/paint-floor.sh [--seconds N] [--rounds N] [WxH...]" >&2
        exit 2
        ;;
    esac
    shift
done
((${#sizes[@]})) || sizes=(803x603 1920x1080)
target=1.3
settle=1 # seconds a program runs after SIGCONT before its window starts

scripts/install-deps.sh xvfb xdotool
source scripts/lib/toolbox.sh
build_programs tarvelo tarvelo-demo tarvelo-scrollfloor
floor_bin=$(program_path tarvelo-scrollfloor)

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-floor.XXXXXX")
# shellcheck source=scripts/lib/processes.sh
source scripts/lib/processes.sh

fail() {
    echo "paint-floor.sh: $*" >&2
    for log in "$work"/*.err; do
        [ -s "$log" ] && {
            echo "--- $log (last lines):" >&2
            tail -n 10 "$log" >&2
        }
    done
    exit 2
}

# CPU time of a process in nanoseconds, summed over its threads. A thread that ends inside a
# window takes its time with it: the thread list is compared at both ends (see measure).
cpu_ns() {
    local sum=0 task value
    for task in /proc/"$1"/task/*/schedstat; do
        read -r value _ <"$task" 2>/dev/null && sum=$((sum + value))
    done
    echo "$sum"
}
threads_of() {
    local task list=""
    for task in /proc/"$1"/task/*; do list+="${task##*/} "; done
    echo "$list"
}

# Lets one program run for a window; prints "program% xserver%" (shares of one core), with a
# star when a thread of the program ended inside the window (its share is then a lower bound).
measure() {
    local pid=$1 t0 t1 p0 p1 x0 x1 before after mark=""
    kill -CONT "$pid"
    sleep "$settle"
    before=$(threads_of "$pid")
    t0=$EPOCHREALTIME p0=$(cpu_ns "$pid") x0=$(cpu_ns "$xvfb")
    sleep "$seconds"
    t1=$EPOCHREALTIME p1=$(cpu_ns "$pid") x1=$(cpu_ns "$xvfb")
    after=$(threads_of "$pid")
    kill -STOP "$pid"
    [ "$before" = "$after" ] || mark="*"
    awk -v t0="$t0" -v t1="$t1" -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v m="$mark" \
        'BEGIN { w = (t1 - t0) * 1e9; printf "%.2f%s %.2f\n", 100 * p / w, m, 100 * x / w }'
}

demo_database "$work/competicion.db" --seed 2026 --size competition >/dev/null
write_profile "$work" "$work/competicion.db"
sqlite3 "$work/competicion.db" "UPDATE cfg SET valor = '20' WHERE variable = 'intervalo_letrero'"
avance=$(sqlite3 "$work/competicion.db" "SELECT valor FROM cfg WHERE variable = 'avance_letrero'")
export SARMELANTO_INI_DIR="$work"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

echo "Painting against its floor: ${rounds} rounds of ${seconds} s windows per program, $(nproc) cores,"
echo "load average at start: $(cut -d ' ' -f 1-3 /proc/loadavg)"
status=0
for size in "${sizes[@]}"; do
    w=${size%x*} h=${size#*x}
    fill=()
    [ "$size" = 803x603 ] || fill=(--screen-size "$size")
    scale=$(awk -v w="$w" -v h="$h" 'BEGIN { k = w / 803; if (h / 603 < k) k = h / 603; print k }')
    step=$(awk -v k="$scale" -v a="$avance" 'BEGIN { print k * a }')

    # The floor scrolls the board's own picture at this size.
    (cd "$work" && QT_QPA_PLATFORM=offscreen timeout 60 "$bin/tarvelo" --snapshot "$work/picture" \
        "${fill[@]}" 2>"$work/snapshot.err" >/dev/null) || fail "no snapshot at $size"

    limit=$(((3 * rounds * (seconds + settle + 1)) + 120))
    rm -f "$work/display" "$work/Tarvelo.log"
    timeout -k 5 "$limit" Xvfb -displayfd 3 -screen 0 "$((3 * w))x${h}x24" -nolisten tcp \
        3>"$work/display" >"$work/xvfb.err" 2>&1 &
    pids+=($!)
    xvfb_timeout=${pids[-1]}
    for ((i = 0; i < 100; i++)); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb gave no display number in 10 s"
    xvfb=$(child_of "$xvfb_timeout") || fail "Xvfb did not start"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY QT_QPA_PLATFORM=xcb

    (cd "$work" && exec timeout -k 5 "$limit" "$bin/tarvelo" "${fill[@]}" 2>"$work/board.err" >/dev/null) &
    pids+=($!)
    board=$(child_of "${pids[-1]}") || fail "the board did not start"
    for ((i = 0; i < 300; i++)); do
        kill -0 "$board" 2>/dev/null || fail "the board ended during start-up"
        xdotool search --onlyvisible --pid "$board" >/dev/null 2>&1 && break
        sleep 0.1
    done
    sleep 0.5
    xdotool mousemove 10 10 key c
    for ((i = 0; i < 300; i++)); do
        grep -q '^SELECT' "$work/Tarvelo.log" 2>/dev/null && break
        sleep 0.1
    done
    grep -q '^SELECT' "$work/Tarvelo.log" 2>/dev/null || fail "the board did not show the list"

    timeout -k 5 "$limit" "$floor_bin" "$work/picture.png" --at "$w,0" --step "$step" \
        2>"$work/floor.err" &
    pids+=($!)
    floor=$(child_of "${pids[-1]}") || fail "the floor did not start"
    timeout -k 5 "$limit" "$floor_bin" "$work/picture.png" --at "$((2 * w)),0" --step "$step" \
        --blit 2>"$work/blit.err" &
    pids+=($!)
    blit=$(child_of "${pids[-1]}") || fail "the blit floor did not start"
    sleep 2
    kill -STOP "$board" "$floor" "$blit"

    echo
    echo "$size (scale $scale, step $step px every 20 ms): % of one core, program + X server"
    printf '  %-5s  %-15s  %-15s  %-15s  %-13s  %s\n' round board floor "blit floor" \
        "board/floor" "board/blit"
    ratios=()
    for ((r = 1; r <= rounds; r++)); do
        read -r b bx < <(measure "$board")
        read -r f fx < <(measure "$floor")
        read -r l lx < <(measure "$blit")
        line=$(awk -v b="${b%\*}" -v bx="$bx" -v f="${f%\*}" -v fx="$fx" -v l="${l%\*}" -v lx="$lx" \
            'BEGIN { printf "%.2f %.2f %.2f %.2f", b / f, (b + bx) / (f + fx), b / l, (b + bx) / (l + lx) }')
        read -r rf rfx rl rlx <<<"$line"
        ratios+=("$rf")
        printf '  %-5s  %-15s  %-15s  %-15s  %-13s  %s\n' "$r" "$b + $bx" "$f + $fx" "$l + $lx" \
            "$rf ($rfx)" "$rl ($rlx)"
    done
    median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    verdict=$(awk -v m="$median" -v t="$target" 'BEGIN { print (m <= t ? "PASS" : "FAIL") }')
    echo "  $verdict: board / floor, median of $rounds rounds: $median (target: at most $target);"
    echo "  in brackets the same with the X server's share added to each side; * a thread ended"
    [ "$verdict" = PASS ] || status=1
    kill -CONT "$board" "$floor" "$blit"
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
done
exit "$status"
