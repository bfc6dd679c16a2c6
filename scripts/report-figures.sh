#!/usr/bin/env bash
# tarvelo-report's time and peak memory on a competition-scale journal (one day of the
# "competition" demo, about 300 rounds, played by tarvelo-demo-day with a refresh every 15 s) and
# on a season-scale one (the same day 50 times over, as 50 sections), with the journals' sizes;
# then the journal's own benchmarks (the cost of a refresh, a reopening).
# Usage: scripts/report-figures.sh [RUNS]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

source scripts/lib/toolbox.sh
build_programs tarvelo-demo tarvelo-demo-day tarvelo-report tarvelo_bench
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-report-figures.XXXXXX")
trap 'rm -rf "$work"' EXIT

demo_database "$work/c.db" --seed 7 --size competition --now 14:00 >/dev/null
sqlite3 "$work/c.db" "DELETE FROM puntuaciones"
"$bin/tarvelo-demo-day" "$work/c.db" "$work/competition.sqlite" --date 2026-05-09 \
    --from 07:45 --to 23:59 --refresh 15 >/dev/null

# The season: the same day again on the 49 days after it, each a section of its own.
cp "$work/competition.sqlite" "$work/season.sqlite"
{
    echo "BEGIN;"
    for ((d = 1; d < 50; d++)); do
        cat <<SQL
INSERT INTO sections (competition, date, opened)
  SELECT competition, date(date, '+$d days'), strftime('%Y-%m-%dT%H:%M:%f', replace(opened, 'T', ' '), '+$d days') FROM sections WHERE id = 1;
INSERT INTO rounds (section, seen, resolution_ms, categoria, fase, repesca, grupo, fase_texto, hora, opens_session, follows_break, letter, column_minutes, couples, couples_per_heat, heats, minutes, fell_back, delay_before, delay_after)
  SELECT last_insert_rowid(), strftime('%Y-%m-%dT%H:%M:%f', replace(seen, 'T', ' '), '+$d days'), resolution_ms, categoria, fase, repesca, grupo, fase_texto, hora, opens_session, follows_break, letter, column_minutes, couples, couples_per_heat, heats, minutes, fell_back, delay_before, delay_after FROM rounds WHERE section = 1;
INSERT INTO delays (section, seen, resolution_ms, old_value, new_value, cause)
  SELECT (SELECT MAX(id) FROM sections), strftime('%Y-%m-%dT%H:%M:%f', replace(seen, 'T', ' '), '+$d days'), resolution_ms, old_value, new_value, cause FROM delays WHERE section = 1;
INSERT INTO events (section, seen, resolution_ms, kind, old_value, new_value, detail)
  SELECT (SELECT MAX(id) FROM sections), strftime('%Y-%m-%dT%H:%M:%f', replace(seen, 'T', ' '), '+$d days'), resolution_ms, kind, old_value, new_value, detail FROM events WHERE section = 1;
SQL
    done
    echo "COMMIT; VACUUM;"
} | sqlite3 "$work/season.sqlite"

echo "| journal | sections | rounds | file | CSV | HTML | time (median of $runs) | peak memory (max) |"
echo "|---|---|---|---|---|---|---|---|"
for name in competition season; do
    journal="$work/$name.sqlite"
    times=()
    peak=0
    for ((i = 0; i < runs; i++)); do
        read -r seconds kib < <(/usr/bin/time -f '%e %M' "$bin/tarvelo-report" --csv "$work/$name.csv" \
            --html "$work/$name.html" "$journal" 2>&1 >/dev/null | tail -1)
        times+=("$seconds")
        ((kib > peak)) && peak=$kib
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    printf '| %s | %s | %s | %s KiB | %s KiB | %s KiB | %s s | %s MiB |\n' "$name" \
        "$(sqlite3 "$journal" 'SELECT COUNT(*) FROM sections')" \
        "$(sqlite3 "$journal" 'SELECT COUNT(*) FROM rounds')" \
        $(($(stat -c %s "$journal") / 1024)) $(($(stat -c %s "$work/$name.csv") / 1024)) \
        $(($(stat -c %s "$work/$name.html") / 1024)) "$median" $((peak / 1024))
done

echo
"$(program_path tarvelo_bench)" --benchmark_filter='Journal' 2>/dev/null
