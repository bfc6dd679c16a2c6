#!/usr/bin/env bash
# Makes the Debian package from a build tree, checks it with lintian, installs it on this machine,
# runs what it installed, and removes it again, as an administrator would:
#   - /usr/bin/tarvelo --version, and --snapshot on a demo competition (made with the installed
#     tarvelo-demo) named in /etc/Sarmelanto.ini, on the offscreen platform;
#   - the profile is a configuration file: a changed one survives reinstalling the package and
#     stays after dpkg -r;
#   - the kiosk service passes systemd-analyze verify, and its ExecStartPre and ExecStart lines,
#     run as written on a virtual display, switch blanking off and bring the board up filling the
#     screen; the operator's Q ends it with status 0 (so Restart=on-failure leaves it ended).
# At the end the package is purged and a profile that was there before is put back, so the
# machine is left as it was.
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
timeout -k 5 60 Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp \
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

# Removing (not purging) leaves the administrator's profile.
dpkg_waiting -r tarvelo || fail "dpkg -r failed: $(cat "$work/dpkg.log")"
check "dpkg -r removes the programs" test ! -e /usr/bin/tarvelo
check "dpkg -r leaves the profile as changed" cmp -s "$work/profile" "$profile"
check "the package is left in state config-files" \
    test "$(dpkg-query -W -f='${Status}' tarvelo)" = "deinstall ok config-files"

echo "package-test: $((SECONDS - started)) s"
echo "package-test: $passes passed, $failures failed"
((failures == 0)) || exit 1
