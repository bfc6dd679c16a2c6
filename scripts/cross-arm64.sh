#!/usr/bin/env bash
# Builds the arm64 Debian package (Raspberry Pi 3, 4 and 5 under 64-bit Debian 12 or Raspberry Pi
# OS) with Debian's cross toolchain, installs it in an arm64-capable Debian root and runs its
# tarvelo --snapshot under qemu-user-static on a demo competition; the description it writes
# must be the one the native board writes on the same competition (the clock aside, should the
# minute turn between the two runs). The pictures are compared too, for information.
#
# The arm64 Qt -dev packages can stand beside the amd64 ones, but only at the very same versions
# of every shared library under them (libc, systemd, glib, ...), which would upgrade this
# machine's own packages. So the cross build runs in a Debian 12 root of its own (amd64, made once
# with debootstrap from this machine's apt sources, arm64 added there as a foreign architecture),
# in a private mount namespace (nothing stays mounted when the script ends, however it ends).
# This machine only gains debootstrap and the root's directory.
#
# Not part of scripts/test.sh: the first run downloads about 600 MB of packages.
# Usage: scripts/cross-arm64.sh [NATIVE_BUILD_DIR]   (build/dev by default; made if missing)
# Root directory: $TARVELO_CROSS_ROOT (default /var/cache/tarvelo/cross-arm64). Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
native=${1:-build/dev}
root=${TARVELO_CROSS_ROOT:-/var/cache/tarvelo/cross-arm64}
source_dir=$PWD
[ "$(id -u)" -eq 0 ] || {
    echo "cross-arm64.sh: run it as root (debootstrap, chroot)" >&2
    exit 2
}

scripts/install-deps.sh debootstrap
if [ "$native" = build/dev ]; then
    cmake --preset dev >/dev/null
fi
cmake --build "$native" --target tarvelo tarvelo-demo >/dev/null

# The Debian root, made once; its apt sources and settings are this machine's.
if [ ! -x "$root/usr/bin/apt-get" ]; then
    mirror=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null |
        head -n 1)
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list)
    echo "cross-arm64.sh: making the Debian 12 root in $root"
    mkdir -p "$root"
    debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
        tail -n 20 "$root.debootstrap.log" >&2
        exit 2
    }
fi
rm -rf "$root/etc/apt/sources.list" "$root/etc/apt/sources.list.d" "$root/etc/apt/apt.conf.d"
cp -a /etc/apt/sources.list.d /etc/apt/apt.conf.d "$root/etc/apt/"
if [ -f /etc/apt/sources.list ]; then
    cp /etc/apt/sources.list "$root/etc/apt/"
fi

# The competition both boards show, and the native board's picture of it.
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-cross.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$native/src/app/tarvelo-demo" "$work/competicion.db" --seed 2026 >/dev/null
mkdir -p "$root/tmp/compare"
chmod 700 "$root/tmp/compare"
cp "$work/competicion.db" "$root/tmp/compare/competicion.db"
printf '[Sarmelanto]\nDataBase=%s\n' "$work/competicion.db" >"$work/Sarmelanto.ini"
printf '[Sarmelanto]\nDataBase=/tmp/compare/competicion.db\n' >"$root/tmp/compare/Sarmelanto.ini"

native_snapshot() {
    (cd "$work" && SARMELANTO_INI_DIR="$work" XDG_RUNTIME_DIR="$work" \
        "$source_dir/$native/src/app/tarvelo" --snapshot "$work/native")
}

# Inside the root: tools, cross build, package, install, arm64 snapshot.
inside() {
    set -euo pipefail
    export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
    dpkg --add-architecture arm64
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends \
        build-essential crossbuild-essential-arm64 cmake ninja-build dpkg-dev file help2man \
        qemu-user-static qt6-base-dev qt6-base-dev:arm64 >/tmp/apt.log
    echo "cross-arm64.sh: tools ready after $((SECONDS - started)) s"

    local build=/build/arm64 flags ldflags
    flags="$(DEB_HOST_ARCH=arm64 dpkg-buildflags --get CXXFLAGS)"
    flags+=" $(DEB_HOST_ARCH=arm64 dpkg-buildflags --get CPPFLAGS)"
    ldflags=$(DEB_HOST_ARCH=arm64 dpkg-buildflags --get LDFLAGS)
    cmake -S /src -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=/src/packaging/arm64-toolchain.cmake \
        -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
        -DTARVELO_BUILD_TESTS=OFF -DTARVELO_BUILD_BENCHMARKS=OFF >/tmp/configure.log
    local compile_start=$SECONDS
    cmake --build "$build" -j2 >/tmp/build.log
    echo "cross-arm64.sh: cross build took $((SECONDS - compile_start)) s"
    # dpkg-shlibdeps reads the arm64 libraries' dependency information.
    eval "$(dpkg-architecture -aarm64 -s 2>/dev/null)"
    rm -f "$build"/tarvelo_*.deb
    (cd "$build" && cpack -G DEB >/tmp/cpack.log)
    local deb
    deb=$(ls "$build"/tarvelo_*_arm64.deb)
    cp "$deb" /tmp/compare/
    dpkg-deb --field "$deb" Package Version Architecture Depends
    # apt resolves the package's computed dependencies among the arm64 packages; with what it
    # recommends, as apt installs it by default (the fonts among them).
    apt-get install -y -qq "$deb" >/tmp/install.log
    # shellcheck disable=SC2046 # one word per package
    apt-get install -y -qq $(dpkg-deb --field "$deb" Recommends | tr -d ,) >>/tmp/install.log
    file -b /usr/bin/tarvelo | cut -d , -f 1-2
    qemu-aarch64-static /usr/bin/tarvelo --version
    cd /tmp/compare
    SARMELANTO_INI_DIR=/tmp/compare XDG_RUNTIME_DIR=/tmp/compare \
        qemu-aarch64-static /usr/bin/tarvelo --snapshot /tmp/compare/arm64
}
export -f inside
export started

# A private mount namespace: /proc, /dev and the sources (read-only) are mounted for the root
# only, and are gone with it.
unshare --mount --propagation private bash -euo pipefail -c '
    root=$1 source_dir=$2
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mkdir -p "$root/src" "$root/build"
    mount --bind "$source_dir" "$root/src"
    mount -o remount,bind,ro "$root/src"
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        started="$started" bash -c "$(declare -f inside); inside"
' cross "$root" "$source_dir"
native_snapshot

cp "$root/tmp/compare/arm64.json" "$root/tmp/compare/arm64.png" "$root"/tmp/compare/*.deb "$work/"
without_clock() { grep -v '"clock":' "$1"; }
echo "cross-arm64.sh: clocks: native $(grep '"clock":' "$work/native.json" | tr -d ' ,'), arm64 $(grep '"clock":' "$work/arm64.json" | tr -d ' ,')"
mkdir -p build/cross-arm64
cp "$work"/*.deb "$work/arm64.json" "$work/arm64.png" "$work/native.json" "$work/native.png" \
    build/cross-arm64/
status=0
if diff -u <(without_clock "$work/native.json") <(without_clock "$work/arm64.json"); then
    echo "cross-arm64.sh: PASS: the arm64 board describes the competition as the native one ($(grep -c '"line1"' "$work/native.json") entries)"
else
    echo "cross-arm64.sh: FAIL: the descriptions differ"
    status=1
fi
if command -v compare >/dev/null; then
    differing=$(compare -metric AE "$work/native.png" "$work/arm64.png" null: 2>&1 || true)
    echo "cross-arm64.sh: pictures: $differing of $(identify -format '%w × %h' "$work/native.png") pixels differ"
fi
echo "cross-arm64.sh: package and snapshots in build/cross-arm64/; $((SECONDS - started)) s in all"
exit "$status"
