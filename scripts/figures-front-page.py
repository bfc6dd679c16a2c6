#!/usr/bin/env python3
"""The front page of docs/performance.md: one table of every figure as it stands today.

The figures live in docs/performance-figures.tsv, one a line (key, figure, value, anchor, ratio,
target, met, command, date, commit); the table at the top of docs/performance.md, between its two
marker comments, is made from that file and from nothing else.

Usage: scripts/figures-front-page.py [OUTPUT ...] [--commit SHA] [--check]

  OUTPUT   what a figure script printed, saved to a file (scripts/cpu-usage.sh > out.txt). Every
           line of the form

               figure: KEY | VALUE | ANCHOR | RATIO | MET

           replaces that figure's value, anchor, ratio and met, with the output's date (its first
           "YYYY-MM-DD" at the start of a line; today, UTC, when it has none) and the commit (the
           checkout's, or --commit). The scripts that print such lines: cpu-usage.sh, soak.sh,
           board-memory.sh, web-memory-rounds.sh. A key the file does not know is an error.
  --check  changes nothing: exits 1 when the table in docs/performance.md is not the one the file
           gives (the test command runs this).
"""

import datetime
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FIGURES = ROOT / "docs" / "performance-figures.tsv"
PAGE = ROOT / "docs" / "performance.md"
BEGIN = ("<!-- figures: begin (made by scripts/figures-front-page.py from "
         "docs/performance-figures.tsv: edit that file, then run the script) -->")
END = "<!-- figures: end -->"
COLUMNS = ["key", "figure", "value", "anchor", "ratio", "target", "met", "command", "date",
           "commit"]
FIGURE_LINE = re.compile(r"^figure: ([a-z0-9-]+) \| (.*?) \| (.*?) \| (.*?) \| (.*?)\s*$")
DATE = re.compile(r"^(\d{4}-\d\d-\d\d)\b")


def read_figures():
    lines = FIGURES.read_text(encoding="utf-8").rstrip("\n").split("\n")
    if lines[0].split("\t") != COLUMNS:
        sys.exit(f"{FIGURES}: the first line must name the columns {' '.join(COLUMNS)}")
    rows = []
    for number, line in enumerate(lines[1:], start=2):
        values = line.split("\t")
        if len(values) != len(COLUMNS):
            sys.exit(f"{FIGURES}:{number}: {len(values)} values, {len(COLUMNS)} expected")
        rows.append(dict(zip(COLUMNS, values)))
    return rows


def write_figures(rows):
    text = "\t".join(COLUMNS) + "\n"
    text += "".join("\t".join(row[c] for c in COLUMNS) + "\n" for row in rows)
    FIGURES.write_text(text, encoding="utf-8")


def checkout_commit():
    try:
        return subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"],
                              check=True, capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "–"


def take_output(rows, path, commit):
    by_key = {row["key"]: row for row in rows}
    text = Path(path).read_text(encoding="utf-8", errors="replace")
    date = None
    taken = 0
    for line in text.splitlines():
        if date is None and DATE.match(line):
            date = DATE.match(line).group(1)
    date = date or datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
    for line in text.splitlines():
        match = FIGURE_LINE.match(line)
        if not match:
            continue
        key = match.group(1)
        if key not in by_key:
            sys.exit(f"{path}: figure {key} is not in {FIGURES.name}")
        row = by_key[key]
        row["value"], row["anchor"], row["ratio"], row["met"] = (
            value.strip() or "–" for value in match.group(2, 3, 4, 5))
        row["date"], row["commit"] = date, commit
        taken += 1
    print(f"{path}: {taken} figure(s) taken", file=sys.stderr)


def cell(text):
    return text.replace("|", "\\|") or "–"


def table(rows):
    out = [BEGIN, "",
           "| Figure | Value | Anchor | Ratio | Target | Met | Measured by | Date | Commit |",
           "|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        command = f"`{row['command']}`" if row["command"] not in ("", "–") else "–"
        out.append("| " + " | ".join([
            cell(row["figure"]), cell(row["value"]), cell(row["anchor"]), cell(row["ratio"]),
            cell(row["target"]), cell(row["met"]), command, cell(row["date"]),
            cell(row["commit"])]) + " |")
    out += ["", END]
    return "\n".join(out)


def with_table(page, rows):
    start, end = page.find(BEGIN), page.find(END)
    if start < 0 or end < start:
        sys.exit(f"{PAGE}: the two marker comments of the figures' table are missing")
    return page[:start] + table(rows) + page[end + len(END):]


def main(argv):
    check = "--check" in argv
    commit = None
    outputs = []
    args = [a for a in argv if a != "--check"]
    while args:
        arg = args.pop(0)
        if arg == "--commit" and args:
            commit = args.pop(0)
        elif arg.startswith("-"):
            sys.exit(__doc__)
        else:
            outputs.append(arg)
    rows = read_figures()
    page = PAGE.read_text(encoding="utf-8")
    if check:
        if outputs:
            sys.exit("--check takes no outputs")
        if with_table(page, rows) != page:
            print(f"{PAGE.relative_to(ROOT)}: the figures' table is not the one "
                  f"{FIGURES.relative_to(ROOT)} gives: run scripts/figures-front-page.py",
                  file=sys.stderr)
            return 1
        return 0
    if outputs:
        commit = commit or checkout_commit()
        for path in outputs:
            take_output(rows, path, commit)
        write_figures(rows)
    PAGE.write_text(with_table(page, rows), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
