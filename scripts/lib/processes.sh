# Sourced by the measuring scripts after they set $work (a temporary directory): every process
# they start goes into pids, and all of them, with $work, are gone when the script ends, however
# it ends (each process also runs under timeout, so none outlives a killed script).
pids=()
cleanup() {
    local status=$? pid i
    trap - EXIT INT TERM HUP
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for ((i = 0; i < 50; i++)); do
        local alive=false
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=true; done
        $alive || break
        sleep 0.1
    done
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Starts a virtual display for the board, living at most $1 seconds, and points DISPLAY (and the
# board's environment) at it. Calls the script's own fail when it cannot.
start_virtual_display() {
    local limit=$1 i
    export SARMELANTO_INI_DIR="$work"
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb
    timeout -k 5 "$limit" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
        3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for ((i = 0; i < 100; i++)); do
        [ -s "$work/display" ] && break
        kill -0 "${pids[-1]}" 2>/dev/null || fail "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb gave no display number in 10 s"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
}

# The pid of the program timeout runs (its only child).
child_of() {
    local i child
    for ((i = 0; i < 50; i++)); do
        child=$(pgrep -P "$1" | head -n 1 || true)
        [ -n "$child" ] && {
            echo "$child"
            return 0
        }
        sleep 0.1
    done
    return 1
}

# utime + stime of a process, in clock ticks (fields 14 and 15 of /proc/PID/stat; the command
# name in field 2 may hold spaces, so fields are counted after its closing parenthesis).
cpu_ticks() {
    local stat
    stat=$(<"/proc/$1/stat") || return 1
    stat=${stat##*) }
    local -a f
    read -r -a f <<<"$stat"
    echo $((f[11] + f[12]))
}

# The last LINES lines of each FILE in the work folder that is not empty, on standard error, for a
# script's fail: show_logs LINES FILE...
show_logs() {
    local lines=$1 file
    shift
    for file in "$@"; do
        if [ -s "$work/$file" ]; then
            echo "--- $file (last lines):" >&2
            tail -n "$lines" "$work/$file" >&2
        fi
    done
}

# A field of /proc/PID/status, in kB (VmRSS, VmHWM).
status_kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }

# Presses c in the board's window once it is up, for the list instead of the welcome message
# (focus follows the pointer on a bare virtual display). Calls the script's own fail when the
# board ends first.
show_list_of() {
    local board=$1 i
    for ((i = 0; i < 300; i++)); do
        kill -0 "$board" 2>/dev/null || fail "the board ended during start-up"
        if xdotool search --onlyvisible --pid "$board" >/dev/null 2>&1; then
            sleep 0.5
            xdotool key c
            return 0
        fi
        sleep 0.1
    done
}
