#!/usr/bin/env bash
# Makes, once, what the Windows build of the board needs and Debian does not ship for Windows:
# Qt (Core, Gui, Widgets, Sql with the SQLite and ODBC drivers, Network, Test, HttpServer,
# WebSockets; the windows and offscreen platform plugins), SQLite (from the amalgamation of
# Debian's sqlite3 source; Debian's Qt source leaves its copy of SQLite out) and libqrencode, at
# the versions of this machine's Linux Qt (its moc, rcc and uic are the cross build's code
# generators). Qt is built as DLLs: see the README's "Windows".
#
# Two ways, the same prefix:
#   - from a ready prefix, in seconds: the archive that TARVELO_WINDOWS_QT names (a
#     qt-VERSION-mingw-w64-x86_64.tar.xz made by this script, with a SHA256SUMS beside it that
#     names it) is checked and unpacked into the cache. By default, the one in the folder
#     shared/windows beside the checkout when it is there;
#   - from source, about two core-hours: Debian's source packages (a deb-src entry for Debian's
#     archive is added if missing). A Qt module whose source apt cannot give is taken from the
#     folder TARVELO_WINDOWS_SOURCES names (MODULE-everywhere-src-VERSION.tar.xz, checked against
#     a SHA256SUMS in that folder or the one above it; by default shared/windows/src beside the
#     checkout), else left out (the web service with it).
#
# Installs the Debian packages of the Windows build and its tests (mingw-w64, zlib for Windows,
# NSIS, Wine), which scripts/install-deps.sh leaves out.
# Resumable: every step leaves a stamp in the cache when it is complete, an interrupted step
# starts again where ninja left it; with the cache complete the run takes seconds.
#
# Cache: $TARVELO_WINDOWS_CACHE (default ~/.cache/tarvelo/windows), outside the repository.
# Jobs: $TARVELO_WINDOWS_JOBS (default 2). Needs root (or sudo) for apt.
# Status: 0 ready; 3 ready without the web service's modules; 2 failed.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
cache=${TARVELO_WINDOWS_CACHE:-$HOME/.cache/tarvelo/windows}
jobs=${TARVELO_WINDOWS_JOBS:-2}
prefix=$cache/prefix
# What is at hand beside the checkout (a ready prefix, module sources), unless said otherwise.
shared=$repo/../shared/windows
ready=${TARVELO_WINDOWS_QT-}
if [ -z "${TARVELO_WINDOWS_QT+set}" ]; then
    ready=$(find "$shared" -maxdepth 1 -name 'qt-*-mingw-w64-x86_64.tar.xz' 2>/dev/null |
        sort | tail -n 1)
fi
sources=${TARVELO_WINDOWS_SOURCES-}
if [ -z "${TARVELO_WINDOWS_SOURCES+set}" ] && [ -d "$shared/src" ]; then
    sources=$shared/src
fi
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
    libz-mingw-w64-dev                                           # zlib for Windows (the web's gzip)
    cmake ninja-build pkg-config dpkg-dev perl tcl               # apt-get source, Qt's syncqt, SQLite
    qt6-base-dev qt6-base-dev-tools                              # Qt's host tools, same version
    nsis                                                         # the installer
    wine wine64 xvfb xdotool unixodbc libsqliteodbc imagemagick      # scripts/windows/test.sh
    fonts-liberation2 fonts-dejavu-extra sqlite3 nodejs curl         # (and Wine's fonts)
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

# The SHA-256 that a SHA256SUMS in FOLDER or the one above it gives FILE, compared with the file's.
checked() { # checked FILE: status 0 when a SHA256SUMS names it with its sum
    local file=$1 dir name sums expected actual
    dir=$(cd "$(dirname "$file")" && pwd)
    name=$(basename "$file")
    for sums in "$dir/SHA256SUMS" "$(dirname "$dir")/SHA256SUMS"; do
        [ -f "$sums" ] || continue
        expected=$(awk -v a="$name" -v b="$(basename "$dir")/$name" \
            '{ f = $2; sub(/^\*/, "", f) } f == a || f == b { print $1; exit }' "$sums")
        [ -n "$expected" ] && break
    done
    if [ -z "${expected:-}" ]; then
        say "no SHA256SUMS beside $file names it"
        return 1
    fi
    actual=$(sha256sum "$file" | cut -d ' ' -f 1)
    if [ "$actual" != "$expected" ]; then
        say "$file: SHA-256 $actual, but its SHA256SUMS says $expected"
        return 1
    fi
}

# --- A ready prefix --------------------------------------------------------------------------
# Unpacked in place of the steps below; the paths its text files name are put back through the
# placeholders the archive holds instead of the folders it was made in. A prefix built here from
# source is kept: a ready one never replaces it.
if [ -n "$ready" ]; then
    [ -f "$ready" ] || {
        echo "toolchain.sh: TARVELO_WINDOWS_QT names $ready, which is not there" >&2
        exit 2
    }
    case $(basename "$ready") in
    qt-"$qt_upstream"-*) ;;
    *)
        echo "toolchain.sh: $(basename "$ready") is not Qt $qt_upstream, the version of this" \
            "machine's Qt (whose moc, rcc and uic the build uses)" >&2
        exit 2
        ;;
    esac
    sum=$(sha256sum "$ready" | cut -d ' ' -f 1)
    if [ "$(cat "$stamps/ready" 2>/dev/null)" = "$sum" ]; then
        :
    elif done_ qtbase && [ ! -f "$stamps/ready" ]; then
        say "keeping the prefix built from source in $prefix (not unpacking $(basename "$ready"))"
    else
        checked "$ready" || {
            echo "toolchain.sh: $ready does not match its SHA256SUMS: not unpacked" >&2
            exit 2
        }
        say "unpacking $(basename "$ready") into $cache"
        rm -rf "$cache/unpack" "$stamps"/* && mkdir -p "$cache/unpack"
        tar -xJf "$ready" -C "$cache/unpack"
        [ -d "$cache/unpack/prefix/lib/cmake/Qt6" ] || {
            echo "toolchain.sh: $ready holds no prefix/ with Qt's CMake packages" >&2
            exit 2
        }
        rm -rf "$prefix" && mv "$cache/unpack/prefix" "$prefix" && rmdir "$cache/unpack"
        grep -rlIZ '@TARVELO_' "$prefix" | xargs -0 -r sed -i \
            -e "s|@TARVELO_WINDOWS_PREFIX@|$prefix|g" -e "s|@TARVELO_WINDOWS_CACHE@|$cache|g" \
            -e "s|@TARVELO_SOURCE@|$repo|g"
        for step in sqlite qrencode qtbase qtwebsockets qthttpserver; do
            mark "$step"
        done
        echo "$sum" >"$stamps/ready"
    fi
fi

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
    # none, so they are off. With Direct2D off, Qt Gui leaves out the DirectWrite 3 font database
    # that the platform plugin would otherwise link: it is off too. A build folder configured with
    # other arguments is configured again (incrementally) when they change.
    qtbase_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain"
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt_prefix"
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
        -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF
        -DFEATURE_dbus=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF
        -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON
        -DFEATURE_sql_odbc=ON -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF
        -DFEATURE_sql_oci=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_db2=OFF
        -DFEATURE_openssl=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
        -DFEATURE_freetype=ON
        -DFEATURE_fontconfig=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=ON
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
# A module's source from apt, else from the folder of sources at hand (checked, unpacked into the
# cache's sources). A module whose source could not be had is not asked for again (a quick run
# with the cache complete) unless TARVELO_WINDOWS_RETRY is set or the folder of sources has it.
module_source() { # module_source NAME SOURCE_PACKAGE: prints the unpacked directory
    local tarball dir
    fetch "$2" "$qt_upstream" && return 0
    tarball=$(find "$sources" -maxdepth 1 -name "$1-everywhere-src-$qt_upstream.tar.*" \
        2>/dev/null | head -n 1)
    [ -n "$tarball" ] || return 1
    dir=$src/$1-everywhere-src-$qt_upstream
    if [ ! -f "$dir/CMakeLists.txt" ]; then
        checked "$tarball" || return 1
        say "$1: apt has no source of $2 $qt_upstream; unpacking $tarball"
        rm -rf "$dir" && tar -xf "$tarball" -C "$src"
    fi
    [ -f "$dir/CMakeLists.txt" ] && echo "$dir"
}
qt_module() { # qt_module NAME SOURCE_PACKAGE
    local at_hand=
    [ -n "$sources" ] && [ -n "$(find "$sources" -maxdepth 1 \
        -name "$1-everywhere-src-$qt_upstream.tar.*" 2>/dev/null)" ] && at_hand=1
    if [ -f "$stamps/$1.lacking" ] && [ -z "${TARVELO_WINDOWS_RETRY:-}$at_hand" ]; then
        lacking+=("$1")
        return 0
    fi
    if ! done_ "$1"; then
        say "$1"
        local source
        source=$(module_source "$1" "$2") || {
            say "$1: no source of $2 $qt_upstream from apt (see $src/$2.log) nor in" \
                "${sources:-TARVELO_WINDOWS_SOURCES}; left out"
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

# --- Qt's GIF reader ------------------------------------------------------------------------
# The board's pictures are GIF files. A Qt for Windows built without the GIF reader (the first
# ready prefixes were) gets it as a plugin of its own, from the same qt6-base source.
if [ ! -f "$prefix/plugins/imageformats/qgif.dll" ]; then
    say "Qt's GIF reader (a plugin, from qt6-base's source)"
    qtbase_src=$(fetch qt6-base "$qt_upstream") || {
        echo "toolchain.sh: no source of qt6-base $qt_upstream for Qt's GIF reader" >&2
        exit 2
    }
    cmake -G Ninja -S "$repo/packaging/windows/qgif" -B "$work/qgif" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQGIF_SOURCE="$qtbase_src/src/plugins/imageformats/gif" >"$work/qgif.log"
    cmake --build "$work/qgif" -j"$jobs" >>"$work/qgif.log"
    cmake --install "$work/qgif" >>"$work/qgif.log"
fi

if ((${#lacking[@]} > 0)); then
    say "ready in $prefix without ${lacking[*]} (no web service for Windows)"
    exit 3
fi
say "ready in $prefix"
