#!/usr/bin/env bash
# Figures of the forecast for docs/forecast.md: simulated days of realistic timing (different
# seeds, the demo and competition sizes), each played by tarvelo-simulator --timing realista
# --day and replayed by tarvelo-replay; the error of the start time at 15, 30, 60 and 120 minutes
# ahead for the timetable, the official corrected time and the forecast, how often the start fell
# inside the band, the days where the forecast did worse than the official time, and the plot.
# Usage: scripts/forecast-figures.sh [days, 60 by default] [plot.svg]
set -euo pipefail
cd "$(dirname "$0")/.."
days="${1:-60}"
svg="${2:-}"
work="$(mktemp -d)"
[ -n "${KEEP:-}" ] && echo "work: $work" >&2 || trap 'rm -rf "$work"' EXIT
source scripts/lib/toolbox.sh
build_programs tarvelo-demo tarvelo-simulator tarvelo-replay
start=$(date +%s.%N)
for ((day = 1; day <= days; day++)); do
    # Two days in three the demo's size (about forty rounds), one in three a competition's
    # (about three hundred); the day starts early enough not to run past midnight.
    if ((day % 3 == 0)); then size=competition now=10:00; else size=demo now=12:00; fi
    dir="$work/$day"
    mkdir -p "$dir"
    demo_database "$dir/db" --seed "$day" --size "$size" --now "$now" >/dev/null
    cp "$dir/db" "$dir/played"
    sqlite3 "$dir/played" "DELETE FROM puntuaciones"
    "$bin/tarvelo-simulator" "$dir/played" --timing realista --seed "$((day * 7919))" \
        --day "$dir/scores.csv" >/dev/null
    replay_start=$(date +%s.%N)
    "$bin/tarvelo-replay" --database "$dir/db" --scores "$dir/scores.csv" --every 5 \
        --out "$dir/forecasts.csv"
    echo "$size $(echo "$(date +%s.%N) - $replay_start" | bc)" >"$dir/replay-seconds"
done
python3 scripts/lib/forecastfigures.py "$work" "$days" "$svg"
echo "total: $(echo "$(date +%s.%N) - $start" | bc | cut -c1-6) s"
