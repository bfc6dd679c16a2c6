#!/usr/bin/env bash
# Builds the Windows installer: the `windows` preset's programs, `cmake --install` into a folder
# of their own with Qt's DLLs and plugins, then NSIS (makensis) over that folder.
# The installer lands in build/windows/Tarvelo-VERSION-setup.exe (its path is printed).
# Needs the cache of scripts/windows/toolchain.sh. With --from-folder DIR it packages a folder
# laid out as `cmake --install` lays it out, without building (the installer lands beside it).
# Usage: scripts/windows/package.sh [--from-folder DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/windows
stage=$build/stage
if [ "${1:-}" = --from-folder ] && [ -d "${2:-}" ]; then
    stage=$(realpath "$2")
    build=$(dirname "$stage")
    version=$(sed -n 's/^project(Tarvelo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
else
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1 # shared by every checkout
    cmake --preset windows "${launcher[@]}" >/dev/null
    programs=(tarvelo tarvelo-newdb tarvelo-demo tarvelo-simulator tarvelo-report tarvelo-replay)
    # The web service when its Qt modules are there (see scripts/windows/toolchain.sh).
    if ninja -C "$build" -t targets all | grep -c "^tarvelo-web:" >/dev/null; then
        programs+=(tarvelo-web)
    fi
    cmake --build --preset windows --target "${programs[@]}"
    rm -rf "$stage"
    cmake --install "$build" --prefix "$stage" >/dev/null
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
fi

# The lists of the folder's files for the installer (each folder, then its files) and the
# uninstaller (files, then folders, deepest first). NSIS wants Windows separators.
files=$build/tarvelo-files
{
    (cd "$stage" && find . -type d | sort) | while read -r dir; do
        rel=${dir#./}
        [ "$dir" = . ] && rel=
        echo "SetOutPath \"\$INSTDIR${rel:+\\${rel//\//\\}}\""
        (cd "$stage/$dir" && find . -maxdepth 1 -type f ! -name Sarmelanto.ini | sort) |
            while read -r file; do
                path=$(realpath "$stage/$dir/${file#./}")
                echo "File \"$path\""
            done
    done
} >"$files.install.nsh"
{
    (cd "$stage" && find . -type f ! -name Sarmelanto.ini | sort) | while read -r file; do
        rel=${file#./}
        echo "Delete \"\$INSTDIR\\${rel//\//\\}\""
    done
    (cd "$stage" && find . -mindepth 1 -type d | sort -r) | while read -r dir; do
        rel=${dir#./}
        echo "RMDir \"\$INSTDIR\\${rel//\//\\}\""
    done
} >"$files.uninstall.nsh"

out=$build/Tarvelo-$version-setup.exe
rm -f "$out"
makensis -V2 -DVERSION="$version" -DSTAGE="$(realpath "$stage")" \
    -DFILES="$(realpath "$files")" -DOUTFILE="$(realpath "$build")/Tarvelo-$version-setup.exe" \
    packaging/windows/tarvelo.nsi >&2
echo "$out"
