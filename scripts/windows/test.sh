#!/usr/bin/env bash
# Proves the Windows build under Wine (wine64) on a virtual display (Xvfb), in a Wine prefix of
# its own made for the run:
#   1. the Windows builds of the unit tests that need no display pass;
#   2. tarvelo.exe --snapshot on a demo competition, kept in a folder with a non-ASCII name,
#      describes it as the Linux build does, and writes the same Tarvelo.log bytes;
#   3. the board's window appears, its list scrolls, and Q ends it with status 0;
#   4. odbc:DSN=... reaches the competition through Wine's ODBC bridge to this machine's
#      unixODBC (SQLite ODBC driver); tarvelo-web.exe answers /api/estado when it is built;
#   5. the installer installs silently, the installed board reads the profile from the Windows
#      directory, a second install keeps the organiser's profile, and the silent uninstaller
#      removes the programs and leaves the profile;
#   6. for information: the board's CPU under Wine beside the Linux build's.
# Each step prints PASS, FAIL or SKIP (with why); the status is 1 when one failed.
#
# Needs the cache of scripts/windows/toolchain.sh (run first: quick when complete). Not part of
# scripts/test.sh nor of CI: building Qt for Windows takes hours on a fresh machine.
# Usage: scripts/windows/test.sh [--seconds N]   (N: the CPU window, 20 by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
seconds=20
if [ "${1:-}" = --seconds ] && [[ ${2:-} =~ ^[0-9]+$ ]]; then
    seconds=$2
fi
started=$SECONDS

status=0
fails=()
say() { echo "windows/test.sh [$((SECONDS - started)) s]: $*"; }
pass() { say "PASS: $*"; }
failed() {
    say "FAIL: $*"
    fails+=("$1")
    status=1
}
skip() { say "SKIP: $*"; }

# --- The builds ----------------------------------------------------------------------------
toolchain_status=0
scripts/windows/toolchain.sh || toolchain_status=$?
((toolchain_status == 0 || toolchain_status == 3)) || {
    echo "windows/test.sh: the Windows toolchain is not ready" >&2
    exit 2
}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake --preset dev "${launcher[@]}" >/dev/null
cmake --build --preset dev --target tarvelo tarvelo-demo >/dev/null
cmake --preset windows "${launcher[@]}" >/dev/null
unit_tests=(tst_values tst_timeofday tst_profile tst_database tst_config tst_queries tst_schema
    tst_check tst_settings tst_roundduration tst_delaydisplay tst_delaycomputation tst_clock
    tst_refreshcycle tst_keys tst_databasethread tst_querylog tst_errorreport tst_steptrace)
have_web=false
if ninja -C build/windows -t targets all | grep -q '^tarvelo-web:'; then
    have_web=true
    unit_tests+=(tst_programme tst_webservice) # the web answers, over loopback
fi
build_started=$SECONDS
programs=(tarvelo tarvelo-newdb tarvelo-demo tarvelo-simulator)
$have_web && programs+=(tarvelo-web)
nice -n 5 cmake --build --preset windows --target "${programs[@]}" "${unit_tests[@]}" >/dev/null
say "Windows build ready in $((SECONDS - build_started)) s"
installer=$(scripts/windows/package.sh 2>/dev/null | tail -n 1)
native=$repo/build/dev/src/app
win=$repo/build/windows

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-windows.XXXXXX")
# shellcheck source=scripts/lib/processes.sh
source scripts/lib/processes.sh
fail() {
    echo "windows/test.sh: $*" >&2
    show_logs 20 wine.log board.err
    exit 2
}
limit=$((900 + seconds)) # no process started here lives longer than this

# --- Wine on a virtual display -------------------------------------------------------------
start_virtual_display "$limit"
unset SARMELANTO_INI_DIR QT_QPA_PLATFORM
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko prompts
wine() { timeout -k 5 "${timeout_s:-120}" /usr/bin/wine "$@"; }
winpath() { /usr/bin/winepath -w "$1" 2>/dev/null; }
timeout -k 5 120 wineboot --init >"$work/wine.log" 2>&1 || fail "wineboot failed"
# Qt's and the run-time's DLLs where the programs of the build folder find them.
winepath_list=
for folder in $(tr ';' ' ' <"$win/dll-folders.txt"); do
    winepath_list+="$(winpath "$folder");"
done
export WINEPATH=$winepath_list
windir_unix=$(/usr/bin/winepath -u 'C:\windows' 2>/dev/null)
say "Wine $(/usr/bin/wine --version) in $WINEPREFIX, DISPLAY $DISPLAY"

# --- 1. Unit tests -------------------------------------------------------------------------
failing=()
for test in "${unit_tests[@]}"; do
    exe=$(find "$win/tests" -name "$test.exe" | head -n 1)
    if [ -z "$exe" ]; then
        failing+=("$test (not built)")
        continue
    fi
    if ! (cd "$(dirname "$exe")" && QT_QPA_PLATFORM=offscreen timeout_s=300 wine "$exe" \
        >"$work/$test.out" 2>&1); then
        failing+=("$test")
        grep -E '^(FAIL|QFATAL)' -A 3 "$work/$test.out" | head -n 12 >&2 || true
    fi
done
if ((${#failing[@]} == 0)); then
    pass "unit tests: ${#unit_tests[@]} programs under Wine"
else
    failed "unit tests" "${#failing[@]} of ${#unit_tests[@]} failed: ${failing[*]}"
fi

# --- 2. The snapshot, the same as Linux's, from a non-ASCII path ---------------------------
competition_dir=$work/Competición
mkdir -p "$competition_dir" "$work/linux" "$work/windows"
"$native/tarvelo-demo" "$competition_dir/2026.db" --seed 2026 >/dev/null
db_windows=$(winpath "$competition_dir/2026.db")
printf '[Sarmelanto]\nDataBase=%s\n' "$competition_dir/2026.db" >"$work/linux/Sarmelanto.ini"
printf '[Sarmelanto]\r\nDataBase=%s\r\n' "$db_windows" >"$work/windows/Sarmelanto.ini"
without_clock() { grep -v '"clock":' "$1"; }
(cd "$work/linux" && SARMELANTO_INI_DIR=$work/linux XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR \
    timeout 60 "$native/tarvelo" --snapshot "$work/linux/board" >/dev/null 2>&1) ||
    fail "the Linux board's snapshot failed"
if (cd "$work/windows" && SARMELANTO_INI_DIR=$(winpath "$work/windows") \
    wine "$win/src/app/tarvelo.exe" --snapshot board >"$work/windows/out" 2>&1) &&
    [ -s "$work/windows/board.json" ]; then
    if diff -u <(without_clock "$work/linux/board.json") \
        <(without_clock "$work/windows/board.json") >"$work/snapshot.diff"; then
        pass "snapshot: the same description as Linux ($(grep -c '"line1"' \
            "$work/linux/board.json") entries), database in $(basename "$competition_dir")"
    else
        failed "snapshot" "the descriptions differ: $(head -n 20 "$work/snapshot.diff")"
    fi
    if cmp -s "$work/linux/Tarvelo.log" "$work/windows/Tarvelo.log"; then
        pass "Tarvelo.log: the same $(wc -c <"$work/linux/Tarvelo.log") bytes as Linux's"
    else
        failed "Tarvelo.log" "differs from Linux's: $(cmp "$work/linux/Tarvelo.log" \
            "$work/windows/Tarvelo.log" 2>&1 | head -n 1)"
    fi
else
    failed "snapshot" "tarvelo.exe --snapshot failed: $(tail -n 5 "$work/windows/out")"
fi

# --- 3. The board's window on the virtual display ------------------------------------------
board_window() {
    local dir=$work/window exe=$1 trace
    mkdir -p "$dir"
    cp "$work/windows/Sarmelanto.ini" "$dir/"
    trace=$(winpath "$dir")\\scroll.trace
    (cd "$dir" && SARMELANTO_INI_DIR=$(winpath "$dir") TARVELO_SCROLL_TRACE=$trace \
        timeout_s=$((120 + seconds)) wine "$exe" >"$dir/out" 2>"$dir/board.err"
    echo $? >"$dir/status") &
    pids+=($!)
}
window_of() { # the board's visible window, waiting up to 60 s
    local i id
    for ((i = 0; i < 600; i++)); do
        id=$(xdotool search --onlyvisible --name '^Tarvelo' 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && {
            echo "$id"
            return 0
        }
        sleep 0.1
    done
    return 1
}
board_pid() { pgrep -x 'tarvelo.exe' | head -n 1; } # Wine names the process after the program
board_window "$win/src/app/tarvelo.exe"
if window=$(window_of); then
    sleep 1
    xdotool windowactivate --sync "$window" key c 2>/dev/null || xdotool key c
    sleep 3
    steps_before=$(wc -l <"$work/window/scroll.trace" 2>/dev/null || echo 0)
    # For information: the board's CPU under Wine while its list scrolls.
    tck=$(getconf CLK_TCK)
    pid=$(board_pid || true)
    c0=$( [ -n "$pid" ] && cpu_ticks "$pid" || echo 0)
    t0=$EPOCHREALTIME
    sleep "$seconds"
    c1=$( [ -n "$pid" ] && cpu_ticks "$pid" || echo 0)
    t1=$EPOCHREALTIME
    wine_cpu=$(awk -v c=$((c1 - c0)) -v k="$tck" -v a="$t0" -v b="$t1" \
        'BEGIN { printf "%.1f", 100 * c / k / (b - a) }')
    steps_after=$(wc -l <"$work/window/scroll.trace" 2>/dev/null || echo 0)
    xdotool windowactivate --sync "$window" key shift+q 2>/dev/null || xdotool key shift+q
    for ((i = 0; i < 300; i++)); do
        [ -f "$work/window/status" ] && break
        sleep 0.1
    done
    board_status=$(cat "$work/window/status" 2>/dev/null || echo none)
    if ((steps_after > steps_before)) && [ "$board_status" = 0 ]; then
        pass "window: shown, $((steps_after - steps_before)) scroll steps in $seconds s, Q ends it with 0"
    else
        failed "window" "scroll steps $steps_before -> $steps_after, exit status $board_status"
    fi
else
    failed "window" "no window of the board within 60 s: $(tail -n 3 "$work/window/board.err")"
fi

# --- 4. ODBC through Wine's bridge to unixODBC ---------------------------------------------
odbc_driver=$(find /usr/lib -name libsqlite3odbc.so | head -n 1)
if [ -z "$odbc_driver" ]; then
    skip "ODBC: the SQLite ODBC driver (libsqliteodbc) is not installed"
else
    mkdir -p "$work/odbc"
    printf '[SQLite3]\nDriver=%s\n' "$odbc_driver" >"$work/odbc/odbcinst.ini"
    printf '[tarvelo]\nDriver=SQLite3\nDatabase=%s\n' "$competition_dir/2026.db" \
        >"$work/odbc/odbc.ini"
    printf '[Sarmelanto]\r\nDataBase=odbc:DSN=tarvelo\r\n' >"$work/odbc/Sarmelanto.ini"
    # Wine's odbc32 hands the calls to this machine's unixODBC; its data sources are read from
    # the files named here.
    if (cd "$work/odbc" && ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini \
        SARMELANTO_INI_DIR=$(winpath "$work/odbc") \
        wine "$win/src/app/tarvelo.exe" --snapshot board >"$work/odbc/out" 2>&1) &&
        diff -q <(without_clock "$work/linux/board.json") \
            <(without_clock "$work/odbc/board.json") >/dev/null; then
        pass "ODBC: odbc:DSN=tarvelo through Wine to unixODBC gives the same description"
    else
        failed "ODBC" "$(tail -n 5 "$work/odbc/out")"
    fi
fi
if $have_web; then
    port=$((20000 + RANDOM % 20000))
    (cd "$work/windows" && SARMELANTO_INI_DIR=$(winpath "$work/windows") timeout_s=60 \
        wine "$win/src/app/tarvelo-web.exe" --port "$port" --listen 127.0.0.1 \
        >"$work/web.out" 2>&1) &
    pids+=($!)
    answer=
    for ((i = 0; i < 300; i++)); do
        answer=$(curl -s --max-time 2 "http://127.0.0.1:$port/api/estado" || true)
        [ -n "$answer" ] && break
        sleep 0.1
    done
    if grep -q '"banner"' <<<"$answer"; then
        pass "tarvelo-web.exe answers /api/estado"
    else
        failed "web" "no answer from tarvelo-web.exe: $(tail -n 3 "$work/web.out")"
    fi
else
    skip "tarvelo-web.exe: not built (Qt HttpServer and WebSockets for Windows are missing)"
fi

# --- 5. The installer ----------------------------------------------------------------------
if [ -z "$installer" ] || [ ! -f "$installer" ]; then
    failed "installer" "scripts/windows/package.sh made no installer"
else
    program_files=$(/usr/bin/winepath -u 'C:\Program Files\Tarvelo' 2>/dev/null)
    rm -f "$windir_unix/Sarmelanto.ini"
    ok=true
    why=
    timeout_s=300 wine "$installer" /S >"$work/install.out" 2>&1 || {
        ok=false
        why+="installer status $?; "
    }
    [ -f "$program_files/tarvelo.exe" ] || {
        ok=false
        why+="no tarvelo.exe in Program Files; "
    }
    grep -q '^\[Sarmelanto\]' "$windir_unix/Sarmelanto.ini" 2>/dev/null || {
        ok=false
        why+="no sample profile in the Windows directory; "
    }
    # The organiser's profile: the installed board finds it in the Windows directory.
    cp "$work/windows/Sarmelanto.ini" "$windir_unix/Sarmelanto.ini"
    mkdir -p "$work/installed"
    if (cd "$work/installed" && wine "$program_files/tarvelo.exe" --snapshot board \
        >"$work/installed/out" 2>&1) &&
        diff -q <(without_clock "$work/linux/board.json") \
            <(without_clock "$work/installed/board.json") >/dev/null; then
        :
    else
        ok=false
        why+="the installed board did not describe the competition: $(tail -n 2 "$work/installed/out"); "
    fi
    timeout_s=300 wine "$installer" /S >>"$work/install.out" 2>&1 || true
    cmp -s "$work/windows/Sarmelanto.ini" "$windir_unix/Sarmelanto.ini" || {
        ok=false
        why+="a second install replaced the profile; "
    }
    # The uninstaller runs from a copy of itself in the temporary folder and returns at once
    # (NSIS's _?= would keep it in place, but Wine quotes the argument, which NSIS then ignores):
    # the end of every Wine process of the prefix is its end.
    timeout_s=300 wine "$program_files/uninstall.exe" /S >>"$work/install.out" 2>&1 || true
    timeout -k 5 120 wineserver -w || true
    [ ! -e "$program_files" ] || {
        ok=false
        why+="the uninstaller left $(find "$program_files" -mindepth 1 | head -n 5 | tr '\n' ' '); "
    }
    cmp -s "$work/windows/Sarmelanto.ini" "$windir_unix/Sarmelanto.ini" || {
        ok=false
        why+="the uninstaller did not leave the profile; "
    }
    if $ok; then
        pass "installer: $(basename "$installer") ($(du -k "$installer" | cut -f 1) KiB) installs" \
            "and uninstalls silently, keeps the profile, the installed board reads it from C:\\windows"
    else
        failed "installer" "$why"
    fi
fi

# --- 6. For information: the Linux board's CPU beside Wine's -------------------------------
if [ -n "${wine_cpu:-}" ]; then
    mkdir -p "$work/native-window"
    (cd "$work/native-window" && SARMELANTO_INI_DIR=$work/linux QT_QPA_PLATFORM=xcb \
        exec timeout -k 5 $((60 + seconds)) "$native/tarvelo" >/dev/null 2>&1) &
    pids+=($!)
    native_pid=$(child_of "${pids[-1]}" || true)
    if [ -n "$native_pid" ]; then
        show_list_of "$native_pid"
        sleep 3
        c0=$(cpu_ticks "$native_pid")
        t0=$EPOCHREALTIME
        sleep "$seconds"
        c1=$(cpu_ticks "$native_pid")
        t1=$EPOCHREALTIME
        linux_cpu=$(awk -v c=$((c1 - c0)) -v k="$tck" -v a="$t0" -v b="$t1" \
            'BEGIN { printf "%.1f", 100 * c / k / (b - a) }')
        say "board CPU over $seconds s, list scrolling (Xvfb): Wine $wine_cpu % of one core," \
            "Linux $linux_cpu % (for information: Wine is not Windows)"
    fi
fi

say "done in $((SECONDS - started)) s"
if ((status != 0)); then
    say "failed: ${fails[*]}"
fi
exit "$status"
