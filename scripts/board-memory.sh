#!/usr/bin/env bash
# Peak memory of the live board filling a screen: the board (--screen-size) on an Xvfb screen of
# that size, the competition-size demo, the list scrolling on the 20 ms timer for SECONDS, a
# message screen over it for 2 s (the key t) and the list again for 2 s (c), then its peak
# resident memory (VmHWM) and its resident memory at the end (VmRSS). Targets: at most
# 80 MB on 1920x1080 and 120 MB on 3840x2160. Builds given (another build's tarvelo) run in turn
# with this build's.
# Usage: scripts/board-memory.sh [SECONDS, 15] [LABEL=TARVELO ...]   (sizes: BOARD_SIZES, default
#        "803x603 1920x1080 3840x2160")
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-15}"
shift || true
work="$(mktemp -d)"
source scripts/lib/processes.sh
fail() { echo "board-memory: $*" >&2; exit 1; }

source scripts/lib/toolbox.sh
build_programs tarvelo tarvelo-demo
builds=("tarvelo=$bin/tarvelo" "$@")
read -r -a sizes <<<"${BOARD_SIZES:-803x603 1920x1080 3840x2160}"
figures=()
demo_database "$work/competicion.db" --seed 2026 --size competition >/dev/null
write_profile "$work" "$work/competicion.db"
sqlite3 "$work/competicion.db" "UPDATE cfg SET valor = '20' WHERE variable = 'intervalo_letrero'"
export SARMELANTO_INI_DIR="$work" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -m 700 "$XDG_RUNTIME_DIR"
mib() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }

echo "$(date -u '+%F %H:%M') UTC, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| size | build | peak (VmHWM) MiB | resident at the end MiB |"
echo "|---|---|---|---|"
for size in "${sizes[@]}"; do
    fill=()
    [ "$size" = 803x603 ] || fill=(--screen-size "$size")
    rm -f "$work/display"
    timeout -k 5 600 Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" \
        >"$work/xvfb.err" 2>&1 &
    pids+=($!)
    for ((i = 0; i < 100; i++)); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || fail "Xvfb gave no display number"
    export DISPLAY=":$(head -n 1 "$work/display")"
    for build in "${builds[@]}"; do
        rm -f "$work/Tarvelo.log"
        (cd "$work" && exec timeout -k 5 300 "$(realpath "${build#*=}")" "${fill[@]}" \
            2>"$work/board.err" >/dev/null) &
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
        sleep "$seconds"
        xdotool key t
        sleep 2
        xdotool key c
        sleep 2
        hwm=$(status_kb "$board" VmHWM)
        printf '| %s | %s | %s | %s |\n' "$size" "${build%%=*}" "$(mib "$hwm")" \
            "$(mib "$(status_kb "$board" VmRSS)")"
        # This build's peak on the sizes with a target, for the front page of
        # docs/performance.md (scripts/figures-front-page.py), printed at the end.
        if [ "$build" = "${builds[0]}" ]; then
            case $size in
            1920x1080) limit=80 ;;
            3840x2160) limit=120 ;;
            *) limit= ;;
            esac
            if [ -n "$limit" ]; then
                figures+=("$(awk -v kb="$hwm" -v s="$size" -v l="$limit" 'BEGIN {
                    mb = kb * 1024 / 1e6
                    printf "figure: board-memory-%s | %.1f MB (%.1f MiB) | – | – | %s", s, mb,
                        kb / 1024, (mb <= l ? "yes" : "no") }')")
            fi
        fi
        kill "$board" 2>/dev/null || true
        wait "${pids[-1]}" 2>/dev/null || true
    done
    kill "${pids[@]}" 2>/dev/null || true
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
done
((${#figures[@]} == 0)) || printf '%s\n' "${figures[@]}"
