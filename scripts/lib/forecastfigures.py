"""The forecast's figures over the days scripts/forecast-figures.sh played and replayed."""
import csv
import os
import sqlite3
import statistics
import sys

AHEAD = (15, 30, 60, 120)
KINDS = (("timetable", "hora"), ("official", "oficial"), ("forecast", "prevision"))


def minutes(text):
    parts = [int(p) for p in text.split(":")]
    return parts[0] * 60 + parts[1] + (parts[2] / 60 if len(parts) > 2 else 0)


def near(value, reference):
    """The minute of day placed within twelve hours of the reference."""
    while value - reference > 720:
        value -= 1440
    while reference - value > 720:
        value += 1440
    return value


def quantile(values, q):
    values = sorted(values)
    if not values:
        return float("nan")
    pos = q * (len(values) - 1)
    lo = int(pos)
    hi = min(lo + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (pos - lo)


def actual_starts(db_path, scores_path):
    """When each round really began: the previous round's first score, the breaks scheduled
    between the two as long as scheduled, and a session opener never before its time."""
    db = sqlite3.connect(db_path)
    code = db.execute("SELECT valor FROM cfg WHERE variable='tarvelo_codcompeticion'").fetchone()[0]
    schedule = db.execute(
        "SELECT hora, numfase, repesca, cod_categoria, inicio_sesion FROM tarvelo "
        "WHERE cod_competicion = ? ORDER BY hora", (int(code),)).fetchall()
    info = {}
    break_at = None
    for hora, numfase, repesca, categoria, inicio in schedule:
        if numfase >= 99:
            if break_at is None:
                break_at = minutes(hora)
            continue
        h = minutes(hora)
        info[(categoria, numfase, repesca)] = (h, inicio == 1, 0 if break_at is None else h - break_at)
        break_at = None
    starts, lengths = {}, {}
    previous = None
    with open(scores_path, newline="") as f:
        for row in csv.DictReader(f):
            key = (int(row["cod_categoria"]), int(row["fase"]), int(row["repesca"]))
            hora, opens, brk = info[key]
            score = minutes(row["hora"])
            if previous is None:
                start = hora
            else:
                start = near(previous, hora) + brk
                if opens:
                    start = max(start, hora)
            starts[key] = start
            lengths[key] = near(score, start) - start
            previous = score
    return starts


def main():
    work, days, svg_path = sys.argv[1], int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else ""
    errors = {(k, h): [] for k, _ in KINDS for h in AHEAD}
    inside = {h: [] for h in AHEAD}
    below = {h: 0 for h in AHEAD}
    above = {h: 0 for h in AHEAD}
    per_day = []
    replay_seconds = {}
    for day in range(1, days + 1):
        d = os.path.join(work, str(day))
        size, seconds = open(os.path.join(d, "replay-seconds")).read().split()
        replay_seconds.setdefault(size, []).append(float(seconds))
        starts = actual_starts(os.path.join(d, "db"), os.path.join(d, "scores.csv"))
        day_errors = {k: [] for k, _ in KINDS}
        with open(os.path.join(d, "forecasts.csv"), newline="") as f:
            for row in csv.DictReader(f):
                key = (int(row["cod_categoria"]), int(row["numfase"]), int(row["repesca"]))
                if key not in starts:
                    continue  # a round-99 entry, or a round the day never reached
                at = minutes(row["a_las"])
                actual = near(starts[key], at)
                ahead = actual - at
                bucket = next((h for h in AHEAD if h - 2.5 <= ahead < h + 2.5), None)
                if bucket is None:
                    continue
                for kind, column in KINDS:
                    error = abs(near(minutes(row[column]), actual) - actual)
                    errors[(kind, bucket)].append(error)
                    if bucket == 60:
                        day_errors[kind].append(error)
                low = near(minutes(row["desde"]), actual)
                high = near(minutes(row["hasta"]), actual)
                inside[bucket].append(low - 0.5 <= actual <= high + 0.5)
                if actual < low - 0.5:
                    below[bucket] += 1
                elif actual > high + 0.5:
                    above[bucket] += 1
        per_day.append((day, size, {k: statistics.median(v) if v else float("nan")
                                    for k, v in day_errors.items()}, len(starts)))

    print(f"{days} days; replay time per day: " + ", ".join(
        f"{size} median {statistics.median(v):.2f} s, max {max(v):.2f} s"
        for size, v in sorted(replay_seconds.items())))
    print()
    print("| ahead | timetable median / p90 | official median / p90 | forecast median / p90 "
          "| inside the band | rows |")
    print("|---|---|---|---|---|---|")
    for h in AHEAD:
        cells = [f"{statistics.median(errors[(k, h)]):.1f} / {quantile(errors[(k, h)], 0.9):.1f}"
                 for k, _ in KINDS]
        share = 100 * sum(inside[h]) / len(inside[h])
        print(f"| {h} min | " + " | ".join(cells) + f" | {share:.0f} % "
              f"({100 * below[h] / len(inside[h]):.0f} % earlier, "
              f"{100 * above[h] / len(inside[h]):.0f} % later) | {len(inside[h])} |")
    print()
    worse = [(day, size, m, n) for day, size, m, n in per_day if m["forecast"] > m["official"]]
    print(f"days where the forecast's median error at 60 minutes was above the official's: "
          f"{len(worse)} of {days}")
    for day, size, m, n in worse:
        print(f"  day {day} ({size}, {n} rounds): official {m['official']:.1f}, "
              f"forecast {m['forecast']:.1f}")
    if svg_path:
        with open(svg_path, "w") as f:
            f.write(svg(errors))


def svg(errors):
    width, height, left, bottom, top, right = 520, 300, 50, 40, 20, 130
    top_value = max(quantile(errors[(k, h)], 0.9) for k, _ in KINDS for h in AHEAD)
    top_value = max(10, int(top_value / 10 + 1) * 10)
    x = {h: left + (width - left - right) * i / (len(AHEAD) - 1) for i, h in enumerate(AHEAD)}

    def y(v):
        return top + (height - top - bottom) * (1 - v / top_value)

    colours = {"timetable": "#888888", "official": "#c0392b", "forecast": "#1f6fb2"}
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="sans-serif" font-size="11">']
    for v in range(0, top_value + 1, max(5, top_value // 6 // 5 * 5)):
        out.append(f'<line x1="{left}" y1="{y(v):.1f}" x2="{width - right}" y2="{y(v):.1f}" '
                   f'stroke="#ddd"/><text x="{left - 6}" y="{y(v) + 4:.1f}" '
                   f'text-anchor="end">{v}</text>')
    for h in AHEAD:
        out.append(f'<text x="{x[h]:.1f}" y="{height - bottom + 16}" text-anchor="middle">'
                   f'{h}</text>')
    out.append(f'<text x="{(left + width - right) / 2:.1f}" y="{height - 6}" '
               f'text-anchor="middle">minutos antes del inicio</text>')
    out.append(f'<text x="12" y="{top + 60}" transform="rotate(-90 12 {top + 60})" '
               f'text-anchor="middle">error (min)</text>')
    legend = 0
    for kind, _ in KINDS:
        for q, dash in ((0.5, ""), (0.9, ' stroke-dasharray="4 3"')):
            points = " ".join(f"{x[h]:.1f},{y(quantile(errors[(kind, h)], q)):.1f}" for h in AHEAD)
            out.append(f'<polyline points="{points}" fill="none" stroke="{colours[kind]}" '
                       f'stroke-width="2"{dash}/>')
            ly = top + 14 * legend
            out.append(f'<line x1="{width - right + 10}" y1="{ly}" x2="{width - right + 30}" '
                       f'y2="{ly}" stroke="{colours[kind]}" stroke-width="2"{dash}/>'
                       f'<text x="{width - right + 34}" y="{ly + 4}">{kind} '
                       f'{"mediana" if q == 0.5 else "p90"}</text>')
            legend += 1
    out.append("</svg>")
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    main()
