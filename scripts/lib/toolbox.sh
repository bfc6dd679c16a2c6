# Sourced by the toolbox's scripts (after they cd to the repository's root): what every one of
# them does, written once. Stopping what a script started is scripts/lib/processes.sh's; a
# PostgreSQL cluster is scripts/pg-cluster.sh's.
#
# One policy for the programs a script needs:
#
#   build_programs TARGET...
#
# builds the targets with the dev preset (quick when nothing changed) and takes them from
# build/dev; with TARVELO_BUILD_DIR naming a build tree (build/ci, another checkout's build), it
# builds nothing and takes them from there. Either way a target that is not there ends the script
# with status 2 and says so. Sets $build (the tree) and $bin (its src/app); program_path TARGET
# gives the path of any of them (the board's tools, the benchmarks, the servers' test tools).

build_programs() {
    if [ -n "${TARVELO_BUILD_DIR:-}" ]; then
        build=$(realpath "$TARVELO_BUILD_DIR")
    else
        cmake --preset dev >/dev/null
        cmake --build --preset dev --target "$@" >/dev/null
        build="$PWD/build/dev"
    fi
    bin="$build/src/app"
    local target
    for target in "$@"; do
        if [ ! -x "$(program_path "$target")" ]; then
            echo "$(basename "$0"): $target is not built in $build" >&2
            exit 2
        fi
    done
}

program_path() {
    local dir
    for dir in src/app benchmarks tests/servers; do
        if [ -x "$build/$dir/$1" ]; then
            echo "$build/$dir/$1"
            return 0
        fi
    done
    echo "$build/src/app/$1"
}

# A demo competition made by the build's tarvelo-demo: demo_database PATH OPTION... (the options
# of tarvelo-demo: --seed, --size, --now, --copy-to); its summary on standard output.
demo_database() {
    "$bin/tarvelo-demo" "$@"
}

# The profile the board and tarvelo-web read, DIR/Sarmelanto.ini naming DATABASE, and any more
# lines of the section after it: write_profile DIR DATABASE [LINE...]
write_profile() {
    local dir=$1 database=$2
    shift 2
    {
        printf '[Sarmelanto]\nDataBase=%s\n' "$database"
        (($# == 0)) || printf '%s\n' "$@"
    } >"$dir/Sarmelanto.ini"
}
