#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for the given number of seconds, starting from its
# committed seed corpus in fuzz/corpus/<target>/. The corpus grown during the run and any input
# that made a target fail are kept in the directory given by --keep (else a temporary one that is
# removed at the end, failures excepted).
# Usage: scripts/fuzz.sh [seconds per target, 5 by default] [--keep DIR] [--jobs N]
# Prints one line per target: executions, executions a second, coverage (edges and features),
# corpus size, findings. Exit status 1 when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=5
keep=""
jobs=1
while (($#)); do
    case "$1" in
    --keep) keep="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) seconds="$1"; shift ;;
    esac
done
targets=(fuzz_values fuzz_timeofday fuzz_profile fuzz_backend fuzz_logencoding fuzz_requesthead)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake --preset fuzz "${launcher[@]}" >/dev/null
cmake --build --preset fuzz >/dev/null

work="${keep:-$(mktemp -d)}"
mkdir -p "$work"
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT

run_one() {
    local target=$1 dir="$work/$1"
    mkdir -p "$dir/corpus" "$dir/findings"
    # Qt's own allocations at exit are not ours to chase; leaks of the readers would show as
    # growing memory, which -rss_limit_mb catches.
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/findings/" \
        "$dir/corpus" "fuzz/corpus/$target" >"$dir/log" 2>&1 || true
}

running=0
for target in "${targets[@]}"; do
    run_one "$target" &
    if ((++running >= jobs)); then
        wait -n || true
        ((running--)) || true
    fi
done
wait

status=0
printf '%-18s %12s %10s %8s %8s %8s %s\n' target executions exec/s edges features corpus findings
for target in "${targets[@]}"; do
    dir="$work/$target"
    log="$dir/log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    edges=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corpus=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$last")
    found=$(find "$dir/findings" -type f | wc -l)
    printf '%-18s %12s %10s %8s %8s %8s %s\n' "$target" "${runs:-?}" "${rate:-?}" \
        "${edges:-?}" "${features:-?}" "${corpus:-?}" "$found"
    if ((found > 0)) || [ -z "$runs" ]; then
        status=1
        trap - EXIT
        echo "  $target failed: see $log and $dir/findings/" >&2
        grep -E 'ERROR|runtime error|SUMMARY' "$log" | head -5 >&2 || true
    fi
done
exit "$status"
