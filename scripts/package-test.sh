#!/usr/bin/env bash
# Makes the Debian package from a build tree, checks it with lintian, installs it on this machine,
# runs what it installed, and removes it again, as an administrator would:
#   - /usr/bin/tarvelo --version, and --snapshot on a demo competition (made with the installed
#     tarvelo-demo) named in /etc/Sarmelanto.ini, on the offscreen platform;
#   - the profile is a configuration file: a changed one survives reinstalling the package and
#     stays after dpkg -r;
#   - the kiosk service passes systemd-analyze verify, and its ExecStartPre and ExecStart lines,
#     run as written on a virtual display, switch blanking off and bring the board up filling the
#     screen; the operator's Q ends it with status 0 (so Restart=on-failure leaves it ended);
#   - a board per floor: two instances of tarvelo@.service pass systemd-analyze verify, each
#     reads its own floor's profile in /etc/tarvelo/FLOOR/, and both run at once on one display
#     of two screens, each board filling the screen its profile names (Monitor=);
#   - tarvelo-web.service passes systemd-analyze verify, is not enabled, carries its hardening,
#     and its ExecStart, run as a user of no account (as DynamicUser=yes runs it) with the
#     environment systemd gives it, serves the competition over HTTP, with the certificate
#     and key given as credentials over HTTPS, and, with /etc/tarvelo/pistas naming the two
#     floors above, the hall: each floor's competition at its own address, each with its journal.
#     (systemd does not run here, so its sandboxing itself is not exercised: the lines are
#     checked as written.)
# At the end the package is purged and a profile (and an /etc/tarvelo) that was there before is
# put back, so the machine is left as it was.
#
# Usage: scripts/package-test.sh [BUILD_DIR]   (build/ci by default; it must be built)
# Needs root (or sudo). Skipped, with a message, when a tarvelo package is already installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
profile=/etc/Sarmelanto.ini

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

if dpkg-query -W -f='${Status}' tarvelo 2>/dev/null | grep -q 'installed'; then
    echo "package-test: SKIPPED: a tarvelo package is installed here; remove it to run this test"
    exit 0
fi

# dpkg, waiting up to 5 minutes for a dpkg or apt run of someone else on this machine to end.
dpkg_waiting() {
    local i
    for ((i = 0; i < 150; i++)); do
        if "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive dpkg "$@" </dev/null >"$work/dpkg.log" 2>&1; then
            return 0
        fi
        grep -q 'lock' "$work/dpkg.log" || return 1
        sleep 2
    done
    return 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-package.XXXXXX")
installed=false
saved_profile=""
floors=/etc/tarvelo
saved_floors=""
made_floors=false
# shellcheck source=scripts/lib/processes.sh
source scripts/lib/processes.sh
# Runs before the clean-up of processes.sh (which ends the processes and removes $work).
restore_machine() {
    local status=$?
    if $installed; then
        dpkg_waiting --purge tarvelo || cat "$work/dpkg.log" >&2
    fi
    if [ -n "$saved_profile" ]; then
        "${sudo[@]}" cp -p "$saved_profile" "$profile"
    fi
    if $made_floors; then
        "${sudo[@]}" rm -rf "$floors"
    fi
    if [ -n "$saved_floors" ]; then
        "${sudo[@]}" mv "$saved_floors" "$floors"
    fi
    (exit "$status")
    cleanup
}
trap restore_machine EXIT

passes=0
failures=0
fail() {
    echo "package-test: $*" >&2
    exit 1
}
check() { # check DESCRIPTION COMMAND...: one line per check, the run goes on after a failure
    local what=$1
    shift
    if "$@"; then
        echo "  ok    $what"
        passes=$((passes + 1))
    else
        echo "  FAIL  $what"
        failures=$((failures + 1))
    fi
}

started=$SECONDS
echo "package-test: making the package from $build"
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(tail -n 20 "$work/cpack.log")"
deb=$(ls "$build"/package/tarvelo_*.deb)
echo "package-test: $deb"
dpkg-deb --field "$deb" Version Architecture Depends Recommends Suggests

# lintian: errors fail the test; warnings are listed.
lintian_status=0
lintian --tag-display-limit 0 --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
sed 's/^/  lintian: /' "$work/lintian.txt"
check "lintian finds no error" test "$lintian_status" -eq 0

# A profile of the administrator's that is already there is kept aside and put back at the end.
if [ -e "$profile" ]; then
    saved_profile="$work/Sarmelanto.ini.saved"
    cp -p "$profile" "$saved_profile"
fi
installed=true
dpkg_waiting -i --force-confold "$deb" || fail "dpkg -i failed: $(cat "$work/dpkg.log")"

check "conffiles name $profile" \
    grep -qx " $profile [0-9a-f]*" <(dpkg-query -W -f='${Conffiles}\n' tarvelo)
for program in tarvelo tarvelo-newdb tarvelo-demo tarvelo-simulator; do
    check "/usr/bin/$program and its manual page are installed" \
        test -x "/usr/bin/$program" -a -s "/usr/share/man/man1/$program.1.gz"
done
check "tarvelo --version" grep -qx 'tarvelo [0-9.]*' <(env -u DISPLAY /usr/bin/tarvelo --version)

# A demo competition, named in the profile in /etc as the administrator would name it.
/usr/bin/tarvelo-demo "$work/competicion.db" --seed 14 >/dev/null
printf '\n[Sarmelanto]\nDataBase=%s\n' "$work/competicion.db" >"$work/profile"
"${sudo[@]}" cp "$work/profile" "$profile"
dpkg_waiting -i "$deb" || fail "reinstalling failed: $(cat "$work/dpkg.log")"
check "reinstalling keeps the changed profile" cmp -s "$work/profile" "$profile"

export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 "$XDG_RUNTIME_DIR"
snapshot_ok() {
    (cd "$work" && env -u SARMELANTO_INI_DIR -u DISPLAY QT_QPA_PLATFORM=offscreen \
        timeout 60 /usr/bin/tarvelo --snapshot "$work/board" 2>"$work/snapshot.err") &&
        [ -s "$work/board.png" ] &&
        grep -q '"messageScreen": false' "$work/board.json" &&
        grep -q '"line2": "[0-9][0-9]:[0-9][0-9] - ' "$work/board.json"
}
check "tarvelo --snapshot shows the list of the competition named in $profile" snapshot_ok
[ -s "$work/snapshot.err" ] && sed 's/^/  tarvelo: /' "$work/snapshot.err"

# The kiosk service.
unit=/usr/lib/systemd/user/tarvelo.service
verify_ok() {
    systemd-analyze --user --man=no verify "$unit" >"$work/verify.txt" 2>&1 &&
        ! [ -s "$work/verify.txt" ]
}
check "systemd-analyze verify $unit says nothing" verify_ok
sed 's/^/  systemd-analyze: /' "$work/verify.txt"
check "the service is not enabled for any user" \
    test -z "$(find /etc/systemd/user /usr/lib/systemd/user -path '*.wants/tarvelo.service' 2>/dev/null)"

# The unit's own command lines, as systemd would run them ("-" only lets a failure pass), on a
# virtual display, in a directory of their own (the unit's is ~/.local/state/tarvelo).
mapfile -t pre < <(sed -n 's/^ExecStartPre=//p' "$unit")
start=$(sed -n 's/^ExecStart=//p' "$unit")
# -noreset: in a session the desktop's own clients keep the server from resetting (and so
# forgetting the settings) whenever its last client leaves; here nothing else is connected.
# A second screen for the boards per floor, each going on the one its profile names.
timeout -k 5 180 Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -screen 1 800x600x24 -nolisten tcp \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for ((i = 0; i < 100; i++)); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"
# As under systemd: Qt picks its platform from DISPLAY; the board reads /etc/Sarmelanto.ini.
unset WAYLAND_DISPLAY QT_QPA_PLATFORM SARMELANTO_INI_DIR
pre_ok() {
    local line command
    for line in "${pre[@]}"; do
        read -r -a command <<<"${line#-}"
        # A line marked "-" may fail (Xvfb has no DPMS, so "xset -dpms" does here).
        "${command[@]}" 2>>"$work/pre.err" || [[ $line == -* ]] || return 1
    done
}
check "the ExecStartPre lines run (or may fail)" pre_ok
[ -s "$work/pre.err" ] && sed 's/^/  xset: /' "$work/pre.err"
xset_ok() {
    local settings
    settings=$(xset q)
    grep -q 'timeout:  0' <<<"$settings" && grep -q 'prefer blanking:  no' <<<"$settings"
}
check "ExecStartPre switches the screen saver and blanking off" xset_ok
read -r -a command <<<"$start"
(cd "$work" && exec timeout -k 5 60 "${command[@]}" >"$work/kiosk.out" 2>&1) &
pids+=($!)
board_pid=${pids[-1]}
window=""
for ((i = 0; i < 150; i++)); do
    window=$(xdotool search --onlyvisible --class tarvelo 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    kill -0 "$board_pid" 2>/dev/null || break
    sleep 0.1
done
check "ExecStart brings the board up on the display" test -n "$window"
fills_screen() {
    local geometry
    geometry=$(xdotool getwindowgeometry "$window" 2>/dev/null) &&
        grep -q 'Geometry: 1024x768' <<<"$geometry"
}
check "ExecStart fills the screen" fills_screen
if [ -n "$window" ]; then
    sleep 0.5
    xdotool windowfocus --sync "$window" key --window "$window" Q 2>/dev/null || true
fi
board_status=0
wait "$board_pid" || board_status=$?
check "Q ends the board with status 0 (no restart)" test "$board_status" -eq 0
[ -s "$work/kiosk.out" ] && sed 's/^/  tarvelo: /' "$work/kiosk.out"

# A board per floor: the template's instances, each with its floor's profile.
template=/usr/lib/systemd/user/tarvelo@.service
check "$template is installed" test -s "$template"
if [ -e "$floors" ]; then
    saved_floors="$work/tarvelo.saved"
    "${sudo[@]}" mv "$floors" "$saved_floors"
fi
made_floors=true
mkdir -p "$work/units"
for floor in pista1 pista2; do
    /usr/bin/tarvelo-demo "$work/$floor.db" --seed "2${floor: -1}" >/dev/null
    # Every group named after its floor: the boards' lists tell the floors apart.
    sqlite3 "$work/$floor.db" "UPDATE tarvelo SET grupo = 'Grupo de $floor'"
    printf '[Sarmelanto]\nDataBase=%s\nMonitor=%s\n' "$work/$floor.db" "${floor: -1}" \
        >"$work/$floor.ini"
    "${sudo[@]}" install -D -m 644 "$work/$floor.ini" "$floors/$floor/Sarmelanto.ini"
    ln -s "$template" "$work/units/tarvelo@$floor.service"
done
instances_verify_ok() {
    systemd-analyze --user --man=no verify "$work"/units/tarvelo@pista{1,2}.service \
        >"$work/verify-floors.txt" 2>&1 && ! [ -s "$work/verify-floors.txt" ]
}
check "systemd-analyze verify tarvelo@pista1 and tarvelo@pista2 says nothing" instances_verify_ok
sed 's/^/  systemd-analyze: /' "$work/verify-floors.txt"
check "no board instance is enabled" \
    test -z "$(find /etc/systemd/user /usr/lib/systemd/user -path '*.wants/tarvelo@*' 2>/dev/null)"
# What systemd gives an instance: its Environment= and WorkingDirectory= lines with %i the floor
# and %S the user's state directory (here $work/state).
instance_line() { # instance_line KEY FLOOR
    sed -n "s/^$1=//p" "$template" | sed -e "s|%i|$2|g" -e "s|%S|$work/state|g"
}
floor_start=$(sed -n 's/^ExecStart=//p' "$template")
read -r -a floor_command <<<"$floor_start"
# Each instance's own command line shows its own floor's competition (a snapshot of it).
floor_snapshot_ok() {
    local floor=$1 dir
    dir=$(instance_line WorkingDirectory "$floor")
    mkdir -p "$dir"
    (cd "$dir" && env -u DISPLAY QT_QPA_PLATFORM=offscreen $(instance_line Environment "$floor") \
        timeout 60 "${floor_command[@]}" --snapshot "$work/$floor-board" \
        2>"$work/$floor-snapshot.err") &&
        grep -q "\"line1\": \"Grupo de $floor\"" "$work/$floor-board.json"
}
for floor in pista1 pista2; do
    check "tarvelo@$floor shows the competition of $floors/$floor/Sarmelanto.ini" \
        floor_snapshot_ok "$floor"
done
# Both instances at once on the display, each in its own state directory, pista1's board on the
# first screen and pista2's on the second.
floor_pids=()
for floor in pista1 pista2; do
    (cd "$(instance_line WorkingDirectory "$floor")" &&
        exec env $(instance_line Environment "$floor") timeout -k 5 60 "${floor_command[@]}" \
            >"$work/$floor.out" 2>&1) &
    pids+=($!)
    floor_pids+=($!)
done
windows=()
for ((i = 0; i < 150; i++)); do
    windows=()
    for screen in 0 1; do
        windows+=("$(xdotool search --screen "$screen" --onlyvisible --class tarvelo 2>/dev/null |
            head -n 1 || true)")
    done
    [ -n "${windows[0]}" ] && [ -n "${windows[1]}" ] && break
    sleep 0.1
done
check "two instances bring up two boards, one on each screen" \
    test -n "${windows[0]}" -a -n "${windows[1]}"
fills() { # fills WINDOW SIZE
    [ -n "$1" ] && grep -q "Geometry: $2" <(xdotool getwindowgeometry "$1" 2>/dev/null)
}
check "pista1's board fills the first screen, pista2's the second" \
    eval 'fills "${windows[0]}" 1024x768 && fills "${windows[1]}" 800x600'
sleep 0.5
# Q to each board still running, found again on its screen each time: a key sent while the window
# cannot take the focus yet is lost (the focus fails and xdotool sends nothing), and the board
# would wait for its timeout.
for ((i = 0; i < 20; i++)); do
    running=0
    for screen in 0 1; do
        kill -0 "${floor_pids[$screen]}" 2>/dev/null || continue
        running=1
        window=$(xdotool search --screen "$screen" --onlyvisible --class tarvelo 2>/dev/null |
            head -n 1 || true)
        [ -n "$window" ] && xdotool windowfocus --sync "$window" key --window "$window" Q \
            2>/dev/null || true
    done
    ((running)) || break
    sleep 0.5
done
floors_status=0
for pid in "${floor_pids[@]}"; do
    wait "$pid" || floors_status=$?
done
check "Q ends both boards with status 0" test "$floors_status" -eq 0
check "each instance keeps its journal of the day in its own state directory" \
    test -s "$work/state/tarvelo/pista1/Tarvelo-diario.sqlite" \
    -a -s "$work/state/tarvelo/pista2/Tarvelo-diario.sqlite"

# tarvelo-web as a system service.
webunit=/usr/lib/systemd/system/tarvelo-web.service
web_verify_ok() {
    systemd-analyze --man=no verify "$webunit" >"$work/verify-web.txt" 2>&1 &&
        ! [ -s "$work/verify-web.txt" ]
}
check "systemd-analyze verify $webunit says nothing" web_verify_ok
sed 's/^/  systemd-analyze: /' "$work/verify-web.txt"
check "tarvelo-web.service is not enabled" \
    test -z "$(find /etc/systemd/system /usr/lib/systemd/system -path '*.wants/tarvelo-web.service' 2>/dev/null)"
hardened() {
    local line
    for line in DynamicUser=yes StateDirectory=tarvelo-web Restart=on-failure ProtectSystem=strict \
        ProtectHome=yes PrivateTmp=yes NoNewPrivileges=yes 'CapabilityBoundingSet='; do
        grep -qx "$line" "$webunit" || return 1
    done
}
check "tarvelo-web.service runs as a user of its own, hardened, restarted on failure" hardened
# Its ExecStart (continued lines joined as systemd joins them), split into words as systemd does
# here (the script is one single-quoted word), run as a dynamic user would: an unused uid with no
# home, the unit's Environment= lines, $STATE_DIRECTORY its own, and TARVELO_WEB_ARGS as a drop-in
# would set it (a free port on loopback).
web_start=$(awk '/^ExecStart=/{on=1; sub(/^ExecStart=/, "")} on{line=line $0; if (!sub(/\\$/, "", line)) exit; line=line " "} END{print line}' "$webunit")
eval "web_command=($web_start)"
mapfile -t web_environment < <(sed -n 's/^Environment=//p' "$webunit" | tr -d '"')
web_uid=61999
chmod 755 "$work" # the service's user reads the database, and watches its folder
chmod 644 "$work/competicion.db"
# The scoring program (here sqlite3) has the WAL database open, as in the hall: a reader of
# another user needs its -shm and -wal files to be there.
{ echo 'SELECT count(*) FROM cfg;'; sleep 60; } | timeout 60 sqlite3 "$work/competicion.db" >/dev/null &
pids+=($!)
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=pabellon.local \
    -addext subjectAltName=DNS:pabellon.local,IP:127.0.0.1 \
    -keyout "$work/pabellon.key" -out "$work/pabellon.crt" 2>/dev/null
run_web() { # run_web NAME [CREDENTIALS_DIRECTORY]: starts it; its port in $web_port
    local name=$1 credentials=${2:-} i
    local state="$work/web-state-$name"
    mkdir -m 700 "$state"
    "${sudo[@]}" chown "$web_uid:$web_uid" "$state"
    "${sudo[@]}" setpriv --reuid "$web_uid" --regid "$web_uid" --clear-groups \
        env -i PATH=/usr/bin:/bin "${web_environment[@]}" STATE_DIRECTORY="$state" \
        ${credentials:+CREDENTIALS_DIRECTORY="$credentials"} \
        TARVELO_WEB_ARGS="--port 0 --listen 127.0.0.1" \
        timeout -k 5 60 "${web_command[@]}" >"$work/web-$name.out" 2>&1 &
    pids+=($!)
    web_port=""
    for ((i = 0; i < 100; i++)); do
        web_port=$(sed -n 's/^tarvelo-web: escuchando en el puerto \([0-9]*\)$/\1/p' \
            "$work/web-$name.out")
        [ -n "$web_port" ] && break
        sleep 0.1
    done
    [ -n "$web_port" ]
}
answers_ok() { # answers_ok URL [CURL OPTIONS]: the API answers with the competition
    local url=$1 i
    shift
    for ((i = 0; i < 50; i++)); do
        curl -fsS "$@" "$url/api/programa" >"$work/programa.json" 2>/dev/null &&
            grep -q '"competicion"' "$work/programa.json" && return 0
        sleep 0.2
    done
    return 1
}
check "ExecStart starts tarvelo-web as a user of no account" run_web plain
check "... it serves the competition over HTTP" answers_ok "http://127.0.0.1:$web_port"
check "... and keeps its journal in its state directory" \
    test -s "$work/web-state-plain/tarvelo-web-diario.sqlite"
mkdir -m 700 "$work/credentials"
cp "$work/pabellon.crt" "$work/credentials/tls.crt"
cp "$work/pabellon.key" "$work/credentials/tls.key"
chmod 400 "$work"/credentials/tls.*
"${sudo[@]}" chown -R "$web_uid:$web_uid" "$work/credentials"
check "with the certificate and key as credentials ExecStart starts it over TLS" \
    run_web tls "$work/credentials"
check "... it serves the competition over HTTPS" \
    answers_ok "https://127.0.0.1:$web_port" --cacert "$work/pabellon.crt"
check "... and gives phones an https:// address" grep -q '^Abra en el móvil: https://' "$work/web-tls.out"
# A hall: the floors file the unit looks for, naming the two floors of the boards above.
printf '# the hall\npista1=%s/pista1\npista2=%s/pista2\n' "$floors" "$floors" >"$work/pistas"
"${sudo[@]}" install -m 644 "$work/pistas" "$floors/pistas"
for floor in pista1 pista2; do
    chmod 644 "$work/$floor.db"
    { echo 'SELECT count(*) FROM cfg;'; sleep 60; } | timeout 60 sqlite3 "$work/$floor.db" >/dev/null &
    pids+=($!)
done
hall_ok() { # hall_ok URL: the hall page, and each floor's own competition under its name
    local url=$1 floor i
    curl -fsS "$url/" | grep -q '/pabellon.js' || return 1
    for floor in pista1 pista2; do
        for ((i = 0; i < 50; i++)); do
            curl -fsS "$url/pista/$floor/api/programa" 2>/dev/null |
                grep -q "\"grupo\":\"Grupo de $floor\"" && break
            sleep 0.2
        done
        ((i < 50)) || return 1
    done
    curl -fsS "$url/api/pabellon" | grep -q '"nombre":"pista2"'
}
check "with $floors/pistas ExecStart starts it over the floors it names" run_web hall
check "... the hall page at /, each floor's competition under /pista/NAME/" \
    hall_ok "http://127.0.0.1:$web_port"
check "... each floor with its journal in the state directory" \
    test -s "$work/web-state-hall/tarvelo-web-diario-pista1.sqlite" \
    -a -s "$work/web-state-hall/tarvelo-web-diario-pista2.sqlite"
"${sudo[@]}" rm -f "$floors/pistas"
for name in plain tls hall; do
    [ -s "$work/web-$name.out" ] && sed "s/^/  tarvelo-web ($name): /" "$work/web-$name.out"
done

# Removing (not purging) leaves the administrator's profile.
dpkg_waiting -r tarvelo || fail "dpkg -r failed: $(cat "$work/dpkg.log")"
check "dpkg -r removes the programs" test ! -e /usr/bin/tarvelo
check "dpkg -r leaves the profile as changed" cmp -s "$work/profile" "$profile"
check "the package is left in state config-files" \
    test "$(dpkg-query -W -f='${Status}' tarvelo)" = "deinstall ok config-files"

echo "package-test: $((SECONDS - started)) s"
echo "package-test: $passes passed, $failures failed"
((failures == 0)) || exit 1
