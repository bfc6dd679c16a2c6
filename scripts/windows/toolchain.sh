#!/usr/bin/env bash
# Builds, once, what the Windows build of the board needs and Debian does not ship for Windows:
# Qt (Core, Gui, Widgets, Sql with the SQLite and ODBC drivers, Network, Test, HttpServer,
# WebSockets; the windows and offscreen platform plugins), SQLite (from the amalgamation of
# Debian's sqlite3 source; Debian's Qt source leaves its copy of SQLite out) and libqrencode, all
# from Debian's own source packages, at the versions of this machine's Linux Qt (its moc, rcc and
# uic are the cross build's code generators). Qt is built as DLLs: see the README's "Windows".
#
# Installs the Debian packages of the Windows build and its tests (mingw-w64, NSIS, Wine), which
# scripts/install-deps.sh leaves out, and adds a deb-src entry for Debian's archive if missing.
# Resumable: every step leaves a stamp in the cache when it is complete, an interrupted step
# starts again where ninja left it; with the cache complete the run takes seconds.
#
# Cache: $TARVELO_WINDOWS_CACHE (default ~/.cache/tarvelo/windows), outside the repository.
# Jobs: $TARVELO_WINDOWS_JOBS (default 2). Needs root (or sudo) for apt.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
cache=${TARVELO_WINDOWS_CACHE:-$HOME/.cache/tarvelo/windows}
jobs=${TARVELO_WINDOWS_JOBS:-2}
prefix=$cache/prefix
src=$cache/src
work=$cache/build
stamps=$cache/stamps
toolchain=$repo/packaging/windows-toolchain.cmake
started=$SECONDS
mkdir -p "$prefix" "$src" "$work" "$stamps"
export TARVELO_WINDOWS_CACHE=$cache
# One run at a time on the cache (two ninjas in one build folder would spoil it).
exec 9>"$cache/.lock"
flock -n 9 || {
    echo "toolchain.sh: another run is building in $cache" >&2
    exit 2
}

say() { echo "toolchain.sh [$((SECONDS - started)) s]: $*" >&2; }
done_() { [ -f "$stamps/$1" ]; }
mark() { date -u +%FT%TZ >"$stamps/$1"; }

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

# --- Debian packages -----------------------------------------------------------------------
packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools # the compilers
    cmake ninja-build pkg-config dpkg-dev perl tcl               # apt-get source, Qt's syncqt, SQLite
    qt6-base-dev qt6-base-dev-tools                              # Qt's host tools, same version
    nsis                                                         # the installer
    wine wine64 xvfb xdotool unixodbc libsqliteodbc                  # scripts/windows/test.sh
)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done

# deb-src for Debian's own archive, taken from the deb entries of this machine.
has_deb_src() {
    grep -rqsE '^(Types:.*deb-src|deb-src[[:space:]].*debian)' /etc/apt/sources.list \
        /etc/apt/sources.list.d/
}
added_src=0
if ! has_deb_src; then
    mirror=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null |
        head -n 1)
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list)
    say "adding deb-src for $mirror"
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$mirror" | "${sudo[@]}" tee /etc/apt/sources.list.d/tarvelo-debian-src.sources >/dev/null
    added_src=1
fi
if ((${#missing[@]} > 0)) || ((added_src)); then
    "${sudo[@]}" apt-get update -qq
fi
if ((${#missing[@]} > 0)); then
    say "installing ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

# --- Sources ------------------------------------------------------------------------------
# Qt's modules at the version of the host Qt; SQLite and libqrencode at Debian's. A source whose
# Debian changes cannot be had is unpacked from its upstream tarball alone (said in the log);
# one that cannot be had at all is left out, and the parts that need it with it.
qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
qt_upstream=${qt_version%%+*}
qt_upstream=${qt_upstream%%-*}
lacking=()
fetch() { # fetch SOURCE_PACKAGE UPSTREAM_VERSION_PREFIX: prints the unpacked directory
    local package=$1 upstream=$2 version dir orig
    dir=$(find "$src" -maxdepth 1 -type d -name "$package-$upstream*" | head -n 1)
    if [ -z "$dir" ]; then
        version=$(apt-cache showsrc "$package" | awk -v v="$upstream" \
            '$1 == "Version:" && (v == "" || index($2, v) == 1) { print $2; exit }')
        [ -n "$version" ] || return 1
        say "apt-get source $package=$version"
        (cd "$src" && apt-get source -d -qq "$package=$version" >"$src/$package.log" 2>&1) || true
        if (cd "$src" && dpkg-source -x "$package"_"${version#*:}".dsc \
            >>"$src/$package.log" 2>&1); then
            dir=$(find "$src" -maxdepth 1 -type d -name "$package-$upstream*" | head -n 1)
        else
            orig=$(find "$src" -maxdepth 1 -name "${package}_${upstream}*.orig.tar.*" | head -n 1)
            [ -n "$orig" ] || return 1
            say "$package: Debian's changes cannot be had, using $(basename "$orig") alone"
            rm -rf "$src/$package.tmp" && mkdir "$src/$package.tmp"
            tar -xf "$orig" -C "$src/$package.tmp"
            dir="$src/$package-${version%%-*}"
            mv "$src/$package.tmp"/* "$dir" && rmdir "$src/$package.tmp"
        fi
    fi
    [ -n "$dir" ] && echo "$dir"
}

# --- SQLite (one DLL that Qt's driver and the board's tools share) -------------------------
if ! done_ sqlite; then
    say "SQLite amalgamation"
    sqlite_src=$(fetch sqlite3 '') || { echo "toolchain.sh: no source of sqlite3" >&2; exit 2; }
    mkdir -p "$work/sqlite"
    if [ ! -f "$work/sqlite/sqlite3.c" ]; then
        (cd "$work/sqlite" && "$sqlite_src/configure" --quiet >/dev/null &&
            make -s sqlite3.c >/dev/null)
    fi
    mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
    x86_64-w64-mingw32-gcc-posix -O2 -shared -o "$prefix/bin/sqlite3.dll" \
        -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a" \
        -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS5 \
        -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_DQS=0 \
        "-DSQLITE_API=__declspec(dllexport)" "$work/sqlite/sqlite3.c"
    cp "$work/sqlite/sqlite3.h" "$work/sqlite/sqlite3ext.h" "$prefix/include/"
    mark sqlite
fi

# --- libqrencode ---------------------------------------------------------------------------
if ! done_ qrencode; then
    say "libqrencode"
    qrencode_src=$(fetch qrencode '') || { echo "toolchain.sh: no source of qrencode" >&2; exit 2; }
    cmake -G Ninja -S "$qrencode_src" -B "$work/qrencode" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
        -DWITH_TOOLS=NO -DWITH_TESTS=NO -DWITHOUT_PNG=YES >"$work/qrencode.log"
    cmake --build "$work/qrencode" -j"$jobs" >>"$work/qrencode.log"
    cmake --install "$work/qrencode" >>"$work/qrencode.log"
    mark qrencode
fi

# --- Qt ------------------------------------------------------------------------------------
# The board uses plain widgets (QWidget, QLabel, QMessageBox): the big parts of Qt Widgets and Gui
# it never touches (graphics view, style sheets, file and colour dialogs, PDF, ...) are left out,
# which saves a good part of the build.
qt_prefix=$prefix
if ! done_ qtbase; then
    say "qtbase $qt_upstream (long: about an hour on two cores)"
    qtbase_src=$(fetch qt6-base "$qt_upstream") || {
        echo "toolchain.sh: no source of qt6-base $qt_upstream" >&2
        exit 2
    }
    # Debian's source leaves out Wacom's tablet header (src/3rdparty/wintab: its licence does not
    # allow changes), which the Windows platform plugin needs for tablet events: the board takes
    # none, so they are off. A build folder configured with other arguments is configured again
    # (incrementally) when they change.
    qtbase_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain"
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt_prefix"
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
        -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF
        -DFEATURE_dbus=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF
        -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON
        -DFEATURE_sql_odbc=ON -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF
        -DFEATURE_sql_oci=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_db2=OFF
        -DFEATURE_openssl=OFF -DFEATURE_direct2d=OFF -DFEATURE_freetype=ON
        -DFEATURE_fontconfig=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
        -DFEATURE_textmarkdownreader=OFF -DFEATURE_textodfwriter=OFF
        -DFEATURE_androiddeployqt=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF
        -DFEATURE_system_doubleconversion=OFF
        -DFEATURE_graphicsview=OFF -DFEATURE_style_stylesheet=OFF -DFEATURE_filedialog=OFF
        -DFEATURE_colordialog=OFF -DFEATURE_fontdialog=OFF -DFEATURE_wizard=OFF
        -DFEATURE_mdiarea=OFF -DFEATURE_calendarwidget=OFF -DFEATURE_undoview=OFF
        -DFEATURE_dockwidget=OFF -DFEATURE_filesystemmodel=OFF -DFEATURE_columnview=OFF
        -DFEATURE_pdf=OFF -DFEATURE_movie=OFF -DFEATURE_sessionmanager=OFF -DFEATURE_dtls=OFF
        -DFEATURE_tabletevent=OFF
        -DSQLite3_INCLUDE_DIR="$prefix/include" -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.dll.a")
    if [ ! -f "$work/qtbase/build.ninja" ] ||
        [ "$(cat "$work/qtbase.args" 2>/dev/null)" != "${qtbase_args[*]}" ]; then
        cmake -G Ninja -S "$qtbase_src" -B "$work/qtbase" "${qtbase_args[@]}" >"$work/qtbase.log"
        printf '%s' "${qtbase_args[*]}" >"$work/qtbase.args"
    fi
    cmake --build "$work/qtbase" -j"$jobs" >>"$work/qtbase.log"
    cmake --install "$work/qtbase" >>"$work/qtbase.log"
    mark qtbase
fi
# A module whose source apt could not give is not asked for again (a quick run with the cache
# complete) unless TARVELO_WINDOWS_RETRY is set.
qt_module() { # qt_module NAME SOURCE_PACKAGE
    if [ -f "$stamps/$1.lacking" ] && [ -z "${TARVELO_WINDOWS_RETRY:-}" ]; then
        lacking+=("$1")
        return 0
    fi
    if ! done_ "$1"; then
        say "$1"
        local source
        source=$(fetch "$2" "$qt_upstream") || {
            say "$1: no source of $2 $qt_upstream from apt (see $src/$2.log); left out"
            date -u +%FT%TZ >"$stamps/$1.lacking"
            lacking+=("$1")
            return 0
        }
        rm -f "$stamps/$1.lacking"
        if [ ! -f "$work/$1/build.ninja" ]; then
            "$qt_prefix/bin/qt-cmake" -G Ninja -S "$source" -B "$work/$1" \
                -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
                -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >"$work/$1.log"
        fi
        cmake --build "$work/$1" -j"$jobs" >>"$work/$1.log"
        cmake --install "$work/$1" >>"$work/$1.log"
        mark "$1"
    fi
}
qt_module qtwebsockets qt6-websockets
qt_module qthttpserver qt6-httpserver

if ((${#lacking[@]} > 0)); then
    say "ready in $prefix without ${lacking[*]} (no web service for Windows)"
    exit 3
fi
say "ready in $prefix"
