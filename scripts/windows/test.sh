#!/usr/bin/env bash
# Proves the Windows build under Wine (wine64) on a virtual display (Xvfb), in a Wine prefix of
# its own made for the run:
#   1. the Windows builds of the unit tests that need no display pass;
#   2. tarvelo.exe --snapshot on a demo competition, kept in a folder with a non-ASCII name,
#      describes it as the Linux build does, and writes the same Tarvelo.log bytes;
#   3. the board's window appears, its list scrolls, and Q ends it with status 0;
#   4. odbc:DSN=... reaches the competition through Wine's ODBC bridge to this machine's
#      unixODBC (SQLite ODBC driver); tarvelo-web.exe answers /api/estado and pushes a first
#      score to a WebSocket client;
#   5. the profile is read from the Windows directory and never from the working directory;
#   6. the installer installs silently, the installed board reads the profile from the Windows
#      directory, a second install keeps the organiser's profile, and the silent uninstaller
#      removes the programs and leaves the profile;
#   7. for information: the board's CPU under Wine beside the Linux build's.
# Each step prints PASS, FAIL or SKIP (with why), and the run ends with "windows: N passed,
# N failed"; the status is 1 when one failed.
#
# Runs scripts/windows/toolchain.sh first (seconds with its cache complete, or from the ready
# prefix beside the checkout; hours from source). scripts/test.sh runs this when a ready prefix is
# at hand. Wine's fonts are its own few: the Liberation fonts (Arial's metrics) and DejaVu Sans
# Condensed (the board's stand-in for Impact) are put in the prefix's Fonts folder.
# Usage: scripts/windows/test.sh [--seconds N] [--native PRESET]
#   N: the CPU window, 20 by default; PRESET: the Linux build compared with (dev by default;
#   scripts/test.sh passes its own, already built).
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
seconds=20
native_preset=dev
while (($# > 0)); do
    case $1 in
    --seconds)
        [[ ${2:-} =~ ^[0-9]+$ ]] || { echo "windows/test.sh: --seconds takes a number" >&2; exit 2; }
        seconds=$2
        shift 2
        ;;
    --native)
        [[ ${2:-} =~ ^[a-z0-9-]+$ ]] || { echo "windows/test.sh: --native takes a preset" >&2; exit 2; }
        native_preset=$2
        shift 2
        ;;
    *)
        echo "windows/test.sh: unknown argument $1" >&2
        exit 2
        ;;
    esac
done
started=$SECONDS

status=0
fails=()
passes=0
say() { echo "windows/test.sh [$((SECONDS - started)) s]: $*"; }
pass() {
    say "PASS: $*"
    passes=$((passes + 1))
}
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
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$repo} CCACHE_NOHASHDIR=1 # shared by every checkout
# A Linux build already configured is taken as it is (another launcher would rebuild it all).
[ -f "build/$native_preset/CMakeCache.txt" ] ||
    cmake --preset "$native_preset" "${launcher[@]}" >/dev/null
cmake --build --preset "$native_preset" --target tarvelo tarvelo-demo >/dev/null
cmake --preset windows "${launcher[@]}" >/dev/null
# The unit tests that need no display (the board's widget tests expect Linux's fonts). Left out:
# tst_webservice, whose connection limits turn a client away before reading its request, and
# Windows' sockets then reset the connection before the client reads the refusal; tst_tls (the
# Windows build's TLS is the system's); tst_replay, which takes over a minute and has nothing
# Windows-specific.
unit_tests=(tst_values tst_timeofday tst_profile tst_database tst_config tst_queries tst_schema
    tst_check tst_settings tst_roundduration tst_delaydisplay tst_delaycomputation tst_clock
    tst_refreshcycle tst_keys tst_databasethread tst_querylog tst_errorreport tst_steptrace
    tst_journal tst_dayrecord tst_forecast tst_report tst_checkcommand tst_executables
    tst_demogenerator tst_simulator)
have_web=false
if ninja -C build/windows -t targets all | grep -c "^tarvelo-web:" >/dev/null; then
    have_web=true
    unit_tests+=(tst_programme tst_history tst_requesthead tst_hall tst_language) # over loopback
fi
build_started=$SECONDS
programs=(tarvelo tarvelo-newdb tarvelo-demo tarvelo-simulator tarvelo-report tarvelo-replay)
$have_web && programs+=(tarvelo-web)
nice -n 5 cmake --build --preset windows --target "${programs[@]}" "${unit_tests[@]}" >/dev/null
say "Windows build ready in $((SECONDS - build_started)) s"
installer=$(scripts/windows/package.sh 2>/dev/null | tail -n 1)
native=$repo/build/$native_preset/src/app
win=$repo/build/windows
win_bin=$win # Qt's project set-up puts every program of a Windows build beside its DLLs, at the top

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
# Arial's metric twin and the board's stand-in for Impact, where Windows keeps its fonts (the
# window's font database and the snapshot's offscreen one both read them there).
fonts_unix=$(/usr/bin/winepath -u 'C:\windows\Fonts' 2>/dev/null)
mkdir -p "$fonts_unix"
cp /usr/share/fonts/truetype/liberation2/LiberationSans-*.ttf \
    /usr/share/fonts/truetype/dejavu/DejaVuSansCondensed*.ttf "$fonts_unix/" ||
    fail "the fonts for Wine are missing (fonts-liberation2, fonts-dejavu-extra)"
# Qt's and the run-time's DLLs where the programs of the build folder find them.
winepath_list=
for folder in $(tr ';' ' ' <"$win/dll-folders.txt"); do
    winepath_list+="$(winpath "$folder");"
done
export WINEPATH=$winepath_list
windir_unix=$(/usr/bin/winepath -u 'C:\windows' 2>/dev/null)
say "Wine $(/usr/bin/wine --version) in $WINEPREFIX, DISPLAY $DISPLAY"

# --- 1. Unit tests -------------------------------------------------------------------------
# Two at a time, each writing its report to a file (a test's standard output under Wine may be
# lost).
run_unit_test() { # run_unit_test NAME: its status in $work/NAME.status
    local test=$1
    if [ ! -f "$win_bin/$test.exe" ]; then
        echo "not built" >"$work/$test.status"
        return
    fi
    local status=0
    (cd "$win_bin" && QT_QPA_PLATFORM=offscreen timeout_s=300 wine "$test.exe" \
        -o "$(winpath "$work")\\$test.txt,txt" >"$work/$test.out" 2>&1) || status=$?
    echo "$status" >"$work/$test.status"
}
alive() { # how many of the given processes still run
    local pid count=0
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && count=$((count + 1)); done
    echo "$count"
}
unit_pids=()
for test in "${unit_tests[@]}"; do
    while (($(alive "${unit_pids[@]}") >= 2)); do sleep 0.2; done
    run_unit_test "$test" &
    unit_pids+=($!)
done
for pid in "${unit_pids[@]}"; do wait "$pid" || true; done
failing=()
functions_passed=0
for test in "${unit_tests[@]}"; do
    totals=$(grep -h '^Totals:' "$work/$test.txt" 2>/dev/null || true)
    passed=$(sed -n 's/^Totals: \([0-9]*\) passed.*/\1/p' <<<"$totals" | head -n 1)
    functions_passed=$((functions_passed + ${passed:-0}))
    if [ "$(cat "$work/$test.status" 2>/dev/null)" != 0 ]; then
        failing+=("$test ($(cat "$work/$test.status" 2>/dev/null))")
        grep -E '^(FAIL|QFATAL)' -A 3 "$work/$test.txt" 2>/dev/null | head -n 12 >&2 || true
    fi
done
if ((${#failing[@]} == 0)); then
    pass "unit tests: ${#unit_tests[@]} programs under Wine, $functions_passed test functions"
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
# Both snapshots, Linux's and Windows'; taken again once when they differ, since a minute that
# turns between the two can move what the board shows.
snapshots() {
    rm -f "$work"/{linux,windows}/{board.json,board.png}
    (cd "$work/linux" && SARMELANTO_INI_DIR=$work/linux XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR \
        timeout 60 "$native/tarvelo" --snapshot "$work/linux/board" >/dev/null 2>&1) ||
        fail "the Linux board's snapshot failed"
    (cd "$work/windows" && SARMELANTO_INI_DIR=$(winpath "$work/windows") \
        wine "$win_bin/tarvelo.exe" --snapshot board >"$work/windows/out" 2>&1) &&
        [ -s "$work/windows/board.json" ]
}
# The header strip of a picture ("Tarvelo Corregido - Prox.Grupos" in Arial, which both builds
# draw through Liberation Sans, on the header's picture): its dark pixels, the letters' ink (a
# letter drawn as an empty box has a fraction of it), and how many pixels of the picture's gold
# rule under the letters differ from the Linux picture's (all of them where the picture is missing).
ink() {
    convert "$1[803x55+0+0]" -colorspace gray -threshold 40% -negate \
        -format '%[fx:round(mean*w*h)]' info:
}
rule_difference() {
    compare -metric AE -fuzz 10% "$work/linux/board.png[803x5+0+52]" \
        "$work/windows/board.png[803x5+0+52]" null: 2>&1 | cut -d ' ' -f 1
}
# Whether a description (a board.json) is the Linux board's of the same moment: Linux's is taken
# again beside it, since what the board lists moves with the clock.
like_linux_now() {
    (cd "$work/linux" && SARMELANTO_INI_DIR=$work/linux XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR \
        timeout 60 "$native/tarvelo" --snapshot "$work/linux/now" >/dev/null 2>&1) &&
        diff -q <(without_clock "$work/linux/now.json") <(without_clock "$1") >/dev/null
}
snapshot_ok=false
for attempt in 1 2; do
    if snapshots; then
        snapshot_ok=true
        diff -u <(without_clock "$work/linux/board.json") \
            <(without_clock "$work/windows/board.json") >"$work/snapshot.diff" && break
    fi
done
if $snapshot_ok; then
    if [ ! -s "$work/snapshot.diff" ]; then
        pass "snapshot: the same description as Linux ($(grep -c '"line1"' \
            "$work/linux/board.json") entries), database in $(basename "$competition_dir")," \
            "ended by itself"
    else
        failed "snapshot" "the descriptions differ: $(head -n 20 "$work/snapshot.diff")"
    fi
    linux_ink=$(ink "$work/linux/board.png" || echo 0)
    windows_ink=$(ink "$work/windows/board.png" || echo 0)
    rule=$(rule_difference || true)
    if ((linux_ink > 0)) && ((windows_ink * 100 > linux_ink * 85)) &&
        ((windows_ink * 100 < linux_ink * 115)) && [[ $rule =~ ^[0-9]+$ ]] && ((rule < 200)); then
        pass "snapshot picture: the header's letters ($windows_ink dark pixels, Linux's" \
            "$linux_ink) and its picture ($rule of 4,015 pixels of its rule differ) as on Linux"
    else
        failed "snapshot picture" "the header's letters: $windows_ink dark pixels (Linux's" \
            "$linux_ink); its picture's rule: $rule of 4,015 pixels differ from Linux's"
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
board_window "$win_bin/tarvelo.exe"
if window=$(window_of); then
    sleep 1
    xdotool windowfocus --sync "$window" key c || true
    sleep 3
    # A picture of the board on Wine's display, when asked for (docs/board-windows.png).
    if [ -n "${TARVELO_WINDOWS_PICTURE:-}" ]; then
        import -window root -crop 803x603+0+0 "$TARVELO_WINDOWS_PICTURE" || true
    fi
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
    # Q, sent again every 2 s while the board runs (a key that comes before the focus is lost).
    for ((i = 0; i < 300; i++)); do
        if ((i % 20 == 0)); then
            xdotool windowfocus --sync "$window" key shift+q 2>/dev/null || true
        fi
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
    odbc_snapshot() {
        (cd "$work/odbc" && ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini \
            SARMELANTO_INI_DIR=$(winpath "$work/odbc") \
            wine "$win_bin/tarvelo.exe" --snapshot board >"$work/odbc/out" 2>&1) &&
            like_linux_now "$work/odbc/board.json"
    }
    if odbc_snapshot || odbc_snapshot; then # again once, when a minute turned in between
        pass "ODBC: odbc:DSN=tarvelo through Wine to unixODBC gives the same description"
    else
        failed "ODBC" "$(tail -n 5 "$work/odbc/out")"
    fi
fi
if $have_web; then
    port=$((20000 + RANDOM % 20000))
    (cd "$work/windows" && SARMELANTO_INI_DIR=$(winpath "$work/windows") timeout_s=120 \
        wine "$win_bin/tarvelo-web.exe" --port "$port" --listen 127.0.0.1 \
        >"$work/web.out" 2>&1) &
    pids+=($!)
    answer=
    for ((i = 0; i < 300; i++)); do # until it has read the competition (503 before)
        answer=$(curl -s --max-time 2 "http://127.0.0.1:$port/api/estado" || true)
        grep -q '"banner"' <<<"$answer" && break
        sleep 0.1
    done
    if grep -q '"banner"' <<<"$answer"; then
        pass "tarvelo-web.exe answers /api/estado"
        # A first score committed by this machine's sqlite3 reaches a WebSocket client.
        if node --experimental-websocket --no-warnings scripts/web/wsload.mjs \
            --url "ws://127.0.0.1:$port/ws" --clients 1 --changes 1 \
            --db "$competition_dir/2026.db" >"$work/push.out" 2>&1 &&
            grep -q '^change 1: 1/1 clients' "$work/push.out"; then
            pass "tarvelo-web.exe pushes a first score to a WebSocket client in" \
                "$(sed -n 's/^push_p50_ms //p' "$work/push.out") ms"
        else
            failed "web push" "$(tail -n 3 "$work/push.out")"
        fi
    else
        failed "web" "no answer from tarvelo-web.exe: $(tail -n 3 "$work/web.out")"
    fi
else
    skip "tarvelo-web.exe: not built (Qt HttpServer and WebSockets for Windows are missing)"
fi

pkill -x tarvelo-web.exe 2>/dev/null || true # its part is done

# --- 5. The profile: the Windows directory, never the working directory --------------------
# The organiser's profile only in the working directory: the board must not see it, and says
# which file it looked in.
rm -f "$windir_unix/Sarmelanto.ini"
mkdir -p "$work/cwd"
cp "$work/windows/Sarmelanto.ini" "$work/cwd/"
check_status=0
(cd "$work/cwd" && wine "$win_bin/tarvelo.exe" --check >"$work/cwd/out" 2>&1) ||
    check_status=$?
if ((check_status != 0)) && grep -qiE 'Falta la entrada DataBase.*windows[/\\]Sarmelanto\.ini' \
    "$work/cwd/out"; then
    cp "$work/windows/Sarmelanto.ini" "$windir_unix/Sarmelanto.ini"
    check_status=0
    (cd "$work/cwd" && rm -f Sarmelanto.ini &&
        wine "$win_bin/tarvelo.exe" --check >"$work/cwd/out2" 2>&1) || check_status=$?
    if grep -q '^Resultado:' "$work/cwd/out2"; then
        pass "profile: read from C:\\windows, not from the working directory"
    else
        failed "profile" "with the profile in C:\\windows, --check gave status $check_status:" \
            "$(tail -n 3 "$work/cwd/out2")"
    fi
    rm -f "$windir_unix/Sarmelanto.ini"
else
    failed "profile" "with the profile only in the working directory, --check gave status" \
        "$check_status: $(tail -n 3 "$work/cwd/out")"
fi

# --- 6. The installer ----------------------------------------------------------------------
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
    # The installed folder alone: none of the build's folders of DLLs.
    installed_snapshot() {
        (cd "$work/installed" && WINEPATH= wine "$program_files/tarvelo.exe" --snapshot board \
            >"$work/installed/out" 2>&1) && like_linux_now "$work/installed/board.json"
    }
    if installed_snapshot || installed_snapshot; then
        :
    else
        ok=false
        why+="the installed board did not describe the competition: $(tail -n 2 "$work/installed/out"); "
    fi
    # The start menu's entries, and the installed web service on its own.
    menu=$(/usr/bin/winepath -u 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Tarvelo' \
        2>/dev/null)
    for entry in "Tarvelo" "Tarvelo web" "Comprobar la base de datos" "Desinstalar Tarvelo"; do
        [ -f "$menu/$entry.lnk" ] || {
            ok=false
            why+="no start-menu entry \"$entry\"; "
        }
    done
    port=$((20000 + RANDOM % 20000))
    (cd "$work/installed" && WINEPATH= timeout_s=60 wine "$program_files/tarvelo-web.exe" \
        --port "$port" --listen 127.0.0.1 >"$work/installed/web.out" 2>&1) &
    pids+=($!)
    answer=
    for ((i = 0; i < 300; i++)); do
        answer=$(curl -s --max-time 2 "http://127.0.0.1:$port/api/estado" || true)
        grep -q '"banner"' <<<"$answer" && break
        sleep 0.1
    done
    grep -q '"banner"' <<<"$answer" || {
        ok=false
        why+="the installed tarvelo-web.exe did not answer: $(tail -n 2 "$work/installed/web.out"); "
    }
    pkill -x tarvelo-web.exe 2>/dev/null || true # Wine names the process after the program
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
            "and uninstalls silently, keeps the profile, four start-menu entries; the installed" \
            "board reads the profile from C:\\windows, the installed web service answers"
    else
        failed "installer" "$why"
    fi
fi

# --- 7. For information: the Linux board's CPU beside Wine's -------------------------------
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
echo "windows: $passes passed, ${#fails[@]} failed"
exit "$status"
