"""The fault matrix of the board: run by scripts/fault-matrix.sh, which builds the programs,
starts the virtual display (and the private PostgreSQL server) and removes everything afterwards.

For each fault: wait until the board shows the right list, take every row of every table, inject
the fault into the live database, hold it, end it, give the first score of the round going out
next (so that the right list after the fault differs from the one before it), and time how long
the board takes to show that list with no report over it; then compare every row of every table
with the rows taken before (only `cfg.dif_hora` may differ, and the scores given here must be
there). The board describes what it shows in PREFIX.json every 50 ms (--watch-interval), which
is read every 20 ms: times are good to about 0.1 s.
"""

import argparse
import collections
import ctypes
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import urllib.error
import urllib.request
import sys
import threading
import time

TARGET_S = 2.0  # the board is back this long after the fault's end at the latest
HOLD_S = 3.0  # how long a fault lasts unless its row says otherwise
SELF_LIMIT_S = 15.0  # how long to wait for the board to come back by itself
KEY_WAIT_S = 5.0  # where a key is needed: how long to watch that it is, before pressing it
STABLE_S = 1.5  # the right list must stay this long to count
WATCH_MS = 50
PROBE_JUDGE = "prueba-fallos"  # the `juez` of the scores given by this script
now = time.monotonic


def log(text):
    print(text, flush=True)


# --------------------------------------------------------------------------------------------
# The competition database, as SQLite file or PostgreSQL database


def pending_sql(code):
    # The pending-groups query: the rounds without a score, and the round-99 entries while no
    # later appearance has one.
    return (
        f"SELECT * FROM tarvelo AS h WHERE cod_competicion ={code} AND "
        "((h.numfase < 99 AND (SELECT COUNT(*) FROM puntuaciones WHERE fase = h.numfase AND "
        "repesca = h.repesca AND cod_categoria = h.cod_categoria)=0) OR  (h.numfase = 99 AND "
        "(SELECT COUNT(*) FROM puntuaciones p WHERE p.cod_categoria*100+p.fase*10+p.repesca IN "
        "(SELECT cod_categoria*100+numfase*10+repesca FROM tarvelo h1 WHERE h1.hora >h.hora and "
        f"h1.cod_competicion = {code})) = 0) ) ORDER BY hora, id"
    )


def in_the_order_of_the_day(rows):
    """Rows in order of the time of day put in the order of the day, as the board puts them
    (timeofday::dayBegins): the day begins after the longest time without a row, going round
    the clock, a tie keeping the order as it is; a night from 22:00 to 02:00 begins at 22:00."""
    timed = []
    for index, row in enumerate(rows):
        try:
            timed.append((index, minutes(row["hora"])))
        except (TypeError, ValueError):
            pass  # a row without a time is passed over
    n = len(timed)
    first, longest = 0, -1
    for j in range(n):
        k = (j + n - 1) % n
        gap = (timed[(k + 1) % n][1] - timed[k][1]) % (24 * 60)
        if gap > longest:
            first, longest = timed[(k + 1) % n][0], gap
    if n == 0 or first == timed[0][0]:
        return rows
    return rows[first:] + rows[:first]


PROBE_INSERT = ("INSERT INTO puntuaciones (cod_categoria, fase, repesca, dorsal, juez, baile, "
                "puntuacion) VALUES (?, ?, ?, ?, ?, ?, ?)")


def minutes(hhmm):
    h, m = str(hhmm)[:5].split(":")
    return int(h) * 60 + int(m)


def hhmm(total):
    total %= 24 * 60
    return f"{total // 60:02d}:{total % 60:02d}"


class Competition:
    """What the matrix needs of a competition database; subclasses reach it."""

    probes_made = 0

    def rows(self, sql, params=()):
        raise NotImplementedError

    def run(self, sql, params=()):
        raise NotImplementedError

    def cfg(self, variable):
        found = self.rows("SELECT valor FROM cfg WHERE variable = ?", (variable,))
        return found[0][0] if found else None

    code = None  # the competition shown, read once: the matrix removes its setting too

    def pending(self):
        """The pending rows as dicts, in the board's order."""
        code = self.code or self.cfg("tarvelo_codcompeticion")
        names = [c.lower() for c in self.columns("tarvelo")]
        return in_the_order_of_the_day([dict(zip(names, row))
                                        for row in self.rows(pending_sql(code))])

    def expected(self, count):
        """(group, round) of the entries the board should show, first the next to go out."""
        shown = []
        for row in self.pending()[:count]:
            fase = "" if row["fase"] is None else str(row["fase"])
            if str(row["repesca"]) == "1":
                fase += "(Rep)"
            shown.append((str(row["grupo"]), fase))
        return shown

    def schedule_times(self, count):
        return [row["hora"] for row in self.pending()[:count]]

    def probe_values(self, rounds=1):
        """A score for each of the first pending rounds that receive scores: the list moves on."""
        values = []
        for row in self.pending():
            if len(values) < rounds and int(row["numfase"]) < 99:
                Competition.probes_made += 1
                values.append((int(row["cod_categoria"]), int(row["numfase"]),
                               int(row["repesca"]), 900000 + Competition.probes_made,
                               PROBE_JUDGE, "Prueba", 1))
        if len(values) < rounds:
            raise RuntimeError("no round left to score: make the competition larger")
        return values

    def probe(self, rounds=1):
        """Gives the scores; returns their dorsals."""
        values = self.probe_values(rounds)
        self.insert_probes(values)
        return [v[3] for v in values]

    def insert_probes(self, values):
        for v in values:
            self.run(PROBE_INSERT, v)


class SqliteCompetition(Competition):
    kind = "SQLite"

    def __init__(self, path):
        self.path = path

    def connect(self, timeout=10.0):
        return sqlite3.connect(self.path, timeout=timeout, isolation_level=None)

    def rows(self, sql, params=()):
        con = self.connect()
        try:
            return con.execute(sql, params).fetchall()
        finally:
            con.close()

    def run(self, sql, params=()):
        con = self.connect()
        try:
            con.execute(sql, params)
        finally:
            con.close()

    def script(self, sql):
        con = self.connect()
        try:
            con.executescript(sql)
        finally:
            con.close()

    def columns(self, table):
        return [r[1] for r in self.rows(f"PRAGMA table_info({table})")]

    def tables(self):
        return [r[0] for r in self.rows(
            "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")]

    def dump(self):
        """{table: (columns, Counter of rows)} for every table, with the rowid, and the schema."""
        con = self.connect()
        try:
            con.execute("BEGIN")
            tables = {}
            schema = con.execute("SELECT type, name, tbl_name, sql FROM sqlite_master").fetchall()
            tables["(schema)"] = (["type", "name", "tbl_name", "sql"],
                                  collections.Counter(schema))
            for (name,) in con.execute(
                    "SELECT name FROM sqlite_master WHERE type = 'table'").fetchall():
                cursor = con.execute(f'SELECT rowid, * FROM "{name}"')
                columns = [d[0] for d in cursor.description]
                tables[name] = (columns, collections.Counter(cursor.fetchall()))
            con.execute("COMMIT")
            return tables
        finally:
            con.close()


class PostgresCompetition(Competition):
    kind = "PostgreSQL"
    NULL = "\x01NULL\x01"

    def __init__(self, pgbin, port, pgpass, database):
        self.pgbin, self.port, self.pgpass, self.database = pgbin, port, pgpass, database

    def psql(self, sql, database=None):
        out = subprocess.run(
            [f"{self.pgbin}/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
             "-F", "\x1f", "-R", "\x1e", "-P", f"null={self.NULL}",
             f"host=127.0.0.1 port={self.port} user=tarvelo dbname={database or self.database}",
             "-c", sql],
            env=dict(os.environ, PGPASSFILE=self.pgpass), capture_output=True, text=True,
            check=False)
        if out.returncode != 0:
            raise RuntimeError(f"psql: {out.stderr.strip()}")
        text = out.stdout.rstrip("\n")
        if not text:
            return []
        return [tuple(None if v == self.NULL else v for v in record.split("\x1f"))
                for record in text.split("\x1e") if record.strip("\n") != ""]

    @staticmethod
    def literal(value):
        if value is None:
            return "NULL"
        if isinstance(value, (int, float)):
            return str(value)
        return "'" + str(value).replace("'", "''") + "'"

    def bind(self, sql, params):
        parts = sql.split("?")
        assert len(parts) == len(params) + 1
        out = parts[0]
        for value, part in zip(params, parts[1:]):
            out += self.literal(value) + part
        return out

    def rows(self, sql, params=()):
        return self.psql(self.bind(sql, params))

    def run(self, sql, params=()):
        self.psql(self.bind(sql, params))

    def insert_probes(self, values):
        self.psql("; ".join(self.bind(PROBE_INSERT, v) for v in values))

    def columns(self, table):
        return [r[0] for r in self.psql(
            "SELECT column_name FROM information_schema.columns WHERE table_schema = 'public' "
            f"AND table_name = '{table.lower()}' ORDER BY ordinal_position")]

    def pending(self):
        # psql gives text: the numbers as the board would read them.
        code = self.code or self.cfg("tarvelo_codcompeticion")
        names = self.columns("tarvelo")
        return [dict(zip(names, row)) for row in self.rows(pending_sql(code))]

    def dump(self):
        tables = {}
        schema = self.psql("SELECT table_name, column_name, data_type, ordinal_position FROM "
                           "information_schema.columns WHERE table_schema = 'public'")
        tables["(schema)"] = (["table", "column", "type", "position"],
                              collections.Counter(schema))
        for (name,) in self.psql("SELECT tablename FROM pg_tables WHERE schemaname = 'public'"):
            rows = collections.Counter(self.psql(f"SELECT * FROM {name}"))
            tables[name] = (self.columns(name), rows)
        return tables


def compare(before, after, probes):
    """What changed between two dumps, other than the delay and the scores given since."""
    problems = []
    for table in sorted(set(before) | set(after)):
        if table not in after:
            problems.append(f"table {table} missing")
            continue
        if table not in before:
            problems.append(f"new table {table}")
            continue
        columns_b, rows_b = before[table]
        columns_a, rows_a = after[table]
        if columns_a != columns_b:
            problems.append(f"{table}: columns {columns_b} became {columns_a}")
            continue
        lower = [c.lower() for c in columns_a]

        def normal(rows):
            if table.lower() != "cfg":
                return rows
            v, w = lower.index("variable"), lower.index("valor")
            out = collections.Counter()
            for row, n in rows.items():
                if row[v] == "dif_hora":
                    row = row[:w] + ("<delay>",) + row[w + 1:]
                out[row] += n
            return out

        rows_b, rows_a = normal(rows_b), normal(rows_a)
        lost = rows_b - rows_a
        added = rows_a - rows_b
        if table.lower() == "puntuaciones":
            j, d = lower.index("juez"), lower.index("dorsal")
            given = collections.Counter()
            for row, n in list(added.items()):
                if row[j] == PROBE_JUDGE and row[d] is not None and int(row[d]) in probes:
                    given[int(row[d])] += n
                    del added[row]
            for dorsal in probes:
                if given[dorsal] != 1:
                    problems.append(f"score {dorsal} given during the row is there "
                                    f"{given[dorsal]} times")
        if lost:
            problems.append(f"{table}: {sum(lost.values())} rows lost or changed, e.g. "
                            f"{next(iter(lost))}")
        if added:
            problems.append(f"{table}: {sum(added.values())} rows added or changed, e.g. "
                            f"{next(iter(added))}")
    return problems


# --------------------------------------------------------------------------------------------
# The board, followed through its description and its standard error

State = collections.namedtuple("State", "report message_screen message entries clock banner")


def die_with_parent():
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Board:
    def __init__(self, exe, directory, database_value, extra_env=None):
        self.exe, self.dir = exe, directory
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "Sarmelanto.ini"), "w", encoding="utf-8") as f:
            f.write(f"[Sarmelanto]\nDataBase={database_value}\n")
        self.env = dict(os.environ, SARMELANTO_INI_DIR=directory, **(extra_env or {}))
        self.prefix = os.path.join(directory, "board")
        self.proc = None
        self.lock = threading.Lock()
        self.states = []  # (time, State) at each change
        self.lines = []  # (time, line) of standard error
        self.starts = 0

    def start(self):
        for suffix in (".json", ".png"):
            if os.path.exists(self.prefix + suffix):
                os.unlink(self.prefix + suffix)
        self.proc = subprocess.Popen(
            [self.exe, "--watch", self.prefix, "--watch-interval", str(WATCH_MS)],
            cwd=self.dir, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            preexec_fn=die_with_parent)
        self.starts += 1
        self.running = True
        threading.Thread(target=self._read_errors, args=(self.proc,), daemon=True).start()
        threading.Thread(target=self._follow, args=(self.proc,), daemon=True).start()
        deadline = now() + 60
        while self.current() is None or self.current().clock == "":
            if now() > deadline or self.proc.poll() is not None:
                raise RuntimeError(f"the board did not start: {self.errors_since(0)[-5:]}")
            time.sleep(0.1)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def _read_errors(self, proc):
        for raw in proc.stderr:
            with self.lock:
                self.lines.append((now(), raw.decode("utf-8", "replace").rstrip("\n")))

    def _follow(self, proc):
        path = self.prefix + ".json"
        seen = None
        while proc.poll() is None:
            try:
                st = os.stat(path)
                key = (st.st_ino, st.st_mtime_ns, st.st_size)
                if key != seen:
                    with open(path, encoding="utf-8") as f:
                        board = json.load(f)
                    seen = key
                    state = State(board["report"], board["messageScreen"], board["message"],
                                  tuple((e["line1"], e["line2"]) for e in board["entries"]),
                                  board["clock"], board["banner"])
                    with self.lock:
                        if not self.states or self.states[-1][1] != state:
                            self.states.append((now(), state))
            except (OSError, ValueError, KeyError):
                pass  # not there yet, or caught while the picture's copy was written
            time.sleep(0.02)

    def current(self):
        with self.lock:
            return self.states[-1][1] if self.states else None

    def history(self, since):
        """The state at `since` (with that time) and every change after it."""
        with self.lock:
            states = list(self.states)
        before = [s for s in states if s[0] <= since]
        after = [s for s in states if s[0] > since]
        return ([(since, before[-1][1])] if before else []) + after

    def errors_since(self, since):
        with self.lock:
            return [line for t, line in self.lines if t >= since]

    def key(self, char):
        """The operator's key on the virtual display."""
        windows = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
            capture_output=True, text=True, check=False).stdout.split()
        if windows:
            subprocess.run(["xdotool", "windowfocus", "--sync", windows[0]], check=False,
                           capture_output=True, timeout=5)
        subprocess.run(["xdotool", "key", char], check=False, capture_output=True, timeout=5)
        return now()


def entries_match(state, expected):
    shown = [(line1, line2.partition(" - ")[2]) for line1, line2 in state.entries]
    return shown == expected


def good(state, expected):
    return (state is not None and state.report == "" and not state.message_screen
            and entries_match(state, expected))


def wait_good(board, since, expected, limit, stable=STABLE_S):
    """Seconds from `since` until the board showed the expected list with no report, having
    kept it `stable` seconds; None when it did not within `limit`."""
    deadline = since + limit
    while True:
        history = board.history(since)
        t_good = None
        for t, state in history:
            if good(state, expected):
                t_good = t if t_good is None else t_good
            else:
                t_good = None
        if t_good is not None and now() - t_good >= stable:
            return t_good - since
        if now() > deadline or not board.alive():
            return None
        time.sleep(0.05)


def times_right(state, db, count):
    """Whether every time shown is the scheduled time moved by the stored delay."""
    delay = int(float(db.cfg("dif_hora") or 0))
    scheduled = db.schedule_times(count)
    shown = [line2[:5] for _, line2 in state.entries]
    return shown == [hhmm(minutes(h) + delay) for h in scheduled]


def summary_of(report, hide):
    text = report.replace(hide, "…") if hide else report
    text = re.sub(r"port \d+", "port …", text)
    match = re.match(r"Error #\s*(-?\d+).*?fue generado por [^\r\n]*[\r\n]+(.*)", text, re.S)
    if match:
        text = f"error {match.group(1)}: {match.group(2)}"
    text = " ".join(text.split())
    return text if len(text) <= 100 else text[:99] + "…"


# --------------------------------------------------------------------------------------------
# The faults


class Refused(Exception):
    """The database does not take the fault."""


class Fault:
    hold = HOLD_S
    key_needed = False  # by design the board waits for the operator's key afterwards
    start_only = False  # by design only a restart reads it
    probe_in_end = False  # the fault's end brings the score itself (a replaced file, a commit)
    probe_midway = False  # a score is given while the fault lasts (the delay is recomputed)
    probe_rounds = 1  # rounds scored at the end: 2 where the fault itself hides the first
    note = ""

    def __init__(self, name, hold=None):
        self.name = name
        self.problems = []  # what the fault's end found wrong
        if hold is not None:
            self.hold = hold

    def inject(self, db):
        pass

    def end(self, db):
        """Ends the fault; returns the dorsals of the scores it gave, if any."""
        return []


class NoFault(Fault):
    hold = 0.0


class FileRemoved(Fault):
    def inject(self, db):
        self.saved = db.path + ".saved"
        shutil.copyfile(db.path, self.saved)
        os.unlink(db.path)

    def end(self, db):
        # The board must not have made a new, empty database in its place meanwhile.
        if os.path.exists(db.path):
            self.problems.append("a file appeared at the path while it was removed")
        # Back from the copy, as a restore does: a new file under the old name.
        shutil.copyfile(self.saved, db.path + ".restoring")
        os.rename(db.path + ".restoring", db.path)
        os.unlink(self.saved)
        return []


def copy_with_probe(db):
    """A copy of the file with a score more, and that score's dorsal."""
    copy = SqliteCompetition(db.path + ".new")
    shutil.copyfile(db.path, copy.path)
    return copy, copy.probe()[0]


class ReplacedByRename(Fault):
    hold = 0.0
    probe_in_end = True

    def end(self, db):
        copy, dorsal = copy_with_probe(db)
        os.rename(copy.path, db.path)
        return [dorsal]


class ReplacedInPlace(Fault):
    hold = 0.0
    probe_in_end = True

    def end(self, db):
        copy, dorsal = copy_with_probe(db)
        with open(copy.path, "rb") as f:
            data = f.read()
        with open(db.path, "r+b") as f:
            f.truncate(0)
            f.write(data)
        os.unlink(copy.path)
        return [dorsal]


class Overwritten(Fault):
    """The file's bytes changed in place (garbage, or cut short), then put back in place."""

    def __init__(self, name, how):
        super().__init__(name)
        self.how = how

    def inject(self, db):
        with open(db.path, "rb") as f:
            self.saved = f.read()
        with open(db.path, "r+b") as f:
            if self.how == "garbage":
                f.write(random.Random(7).randbytes(len(self.saved)))
            else:
                f.truncate(int(len(self.saved) * self.how))
        with open(db.path, "rb") as f:
            self.broken = f.read()

    def end(self, db):
        # The board must not have written into the broken file.
        with open(db.path, "rb") as f:
            if f.read() != self.broken:
                self.problems.append("the broken file was written to while it was broken")
        with open(db.path, "r+b") as f:
            f.truncate(0)
            f.write(self.saved)
        return []


class WriteLock(Fault):
    """Another program's write transaction holds the file's exclusive lock, and commits a score
    at the end: the scoring program at its slowest."""
    probe_in_end = True

    def inject(self, db):
        self.values = db.probe_values()[0]  # the list cannot change while the lock is held
        self.con = db.connect()
        self.con.execute("BEGIN EXCLUSIVE")

    def end(self, db):
        self.con.execute(PROBE_INSERT, self.values)
        self.con.execute("COMMIT")
        self.con.close()
        return [self.values[3]]


def saved_table_sql(db, table):
    return [r[0] for r in db.rows(
        "SELECT sql FROM sqlite_master WHERE tbl_name = ? AND sql IS NOT NULL "
        "ORDER BY type = 'index', name", (table,))]


class TableGone(Fault):
    """A table dropped (or one of its columns), and then put back as it was from a copy."""

    def __init__(self, name, table, column=None):
        super().__init__(name)
        self.table, self.column = table, column
        # Only the delay computation reads these: a score given meanwhile makes it run.
        self.probe_midway = table in ("categorias", "competiciones", "dorsales")

    def inject(self, db):
        if self.column == "timing":
            # The timing column of the round that the score given meanwhile finishes.
            first = next(r for r in db.pending() if int(r["numfase"]) < 99)
            letter = db.rows("SELECT id_categoria FROM categorias WHERE codigo = ?",
                             (int(first["cod_categoria"]),))[0][0]
            self.column = ("Final" if int(first["numfase"]) == 1 else "Elim") + letter
        self.stash = db.path + ".stash"
        if os.path.exists(self.stash):
            os.unlink(self.stash)
        self.sql = saved_table_sql(db, self.table)
        self.columns = db.columns(self.table)
        self.integer_key = any(r[5] == 1 and r[2].upper() == "INTEGER"
                               for r in db.rows(f"PRAGMA table_info({self.table})"))
        t = self.table
        if self.column is None:
            db.script(f"ATTACH '{self.stash}' AS stash; BEGIN; CREATE TABLE stash.t AS "
                      f"SELECT rowid AS rowid_, * FROM main.{t}; DROP TABLE main.{t}; COMMIT;")
        else:
            indexes = [r[0] for r in db.rows(
                "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND "
                "sql IS NOT NULL", (t,))]
            drops = "".join(f"DROP INDEX main.{i}; " for i in indexes)
            keep = "".join(s + "; " for s in self.sql[1:]
                           if not re.search(rf"\b{self.column}\b", s))
            db.script(f"ATTACH '{self.stash}' AS stash; BEGIN; CREATE TABLE stash.t AS "
                      f"SELECT rowid AS rowid_, * FROM main.{t}; {drops}"
                      f"ALTER TABLE main.{t} DROP COLUMN {self.column}; {keep}COMMIT;")

    def end(self, db):
        t = self.table
        columns = ", ".join(self.columns)
        statements = "".join(s + "; " for s in self.sql)
        drop = f"DROP TABLE main.{t}; " if self.column else ""
        # The rowid comes back too, unless an integer primary key already is the rowid.
        rowid = ("" if self.integer_key else "rowid, ", "" if self.integer_key else "rowid_, ")
        db.script(f"ATTACH '{self.stash}' AS stash; BEGIN; {drop}{statements}"
                  f"INSERT INTO main.{t} ({rowid[0]}{columns}) SELECT {rowid[1]}{columns} "
                  f"FROM stash.t; COMMIT; DETACH stash;")
        os.unlink(self.stash)
        return []


class NullInFirstRow(Fault):
    """Null in one column of the schedule row the board shows first. The list after it must
    differ from the list without that row, which the board may show meanwhile: the score at the
    end goes to the first two rounds."""
    probe_rounds = 2

    def __init__(self, name, column):
        super().__init__(name)
        self.column = column

    def inject(self, db):
        first = db.pending()[0]
        self.id, self.value = first["id"], first[self.column]
        try:
            db.run(f"UPDATE tarvelo SET {self.column} = NULL WHERE id = ?", (self.id,))
        except sqlite3.IntegrityError as refused:
            raise Refused(f"refused by the schema ({refused})") from refused

    def end(self, db):
        db.run(f"UPDATE tarvelo SET {self.column} = ? WHERE id = ?", (self.value, self.id))
        return []


class ScheduleEmptied(Fault):
    """Every schedule row of the competition gone for a while, then back (a reimport)."""
    key_needed = True
    note = "welcome message until a key"

    def inject(self, db):
        code = db.cfg("tarvelo_codcompeticion")
        columns = db.columns("tarvelo")
        self.columns = columns
        self.rows = db.rows(f"SELECT {', '.join(columns)} FROM tarvelo WHERE cod_competicion = ?",
                            (int(code),))
        db.run("DELETE FROM tarvelo WHERE cod_competicion = ?", (int(code),))

    def end(self, db):
        con = db.connect()
        try:
            marks = ", ".join("?" for _ in self.columns)
            con.execute("BEGIN")
            con.executemany(f"INSERT INTO tarvelo ({', '.join(self.columns)}) VALUES ({marks})",
                            self.rows)
            con.execute("COMMIT")
        finally:
            con.close()
        return []


AT_START = {"num_grupos_letrero", "retraso_letrero", "avance_letrero", "lineas_letrero",
            "tam_fuente_letrero", "avanzar_grupo", "intervalo_letrero"}


class SettingMissing(Fault):
    """A row of `cfg` deleted, then put back as it was; a score is given meanwhile, so that the
    delay is recomputed while it is missing."""
    probe_midway = True

    def __init__(self, name, variable, rowid_column):
        super().__init__(name)
        self.variable, self.rowid_column = variable, rowid_column
        self.key_needed = variable == "Control_tarvelo"
        self.start_only = variable in AT_START
        if self.key_needed:
            self.note = "the timer stops until a key"
        elif self.start_only:
            self.note = "read at start-up only"

    def inject(self, db):
        self.saved = db.rows(f"SELECT {self.rowid_column}, variable, valor, descripcion, defecto "
                             "FROM cfg WHERE variable = ?", (self.variable,))
        db.run("DELETE FROM cfg WHERE variable = ?", (self.variable,))

    def end(self, db):
        for row in self.saved:
            db.run(f"INSERT INTO cfg ({self.rowid_column}, variable, valor, descripcion, defecto) "
                   "VALUES (?, ?, ?, ?, ?)", row)
        return []


class ServerStopped(Fault):
    def __init__(self, name, hold, control, cluster):
        super().__init__(name, hold)
        self.control, self.cluster = control, cluster

    def inject(self, db):
        subprocess.run([self.control, "server-stop", self.cluster], check=True)

    def end(self, db):
        subprocess.run([self.control, "server-start", self.cluster], check=True)
        return []


def sqlite_faults():
    faults = [
        NoFault("none (a score only: the board's own pace)"),
        FileRemoved("file removed, a copy put back"),
        ReplacedByRename("file replaced by rename (a copy with one score more)"),
        ReplacedInPlace("file replaced in place (the same, rewritten with one score more)"),
        Overwritten("file overwritten in place with garbage, then restored", "garbage"),
        Overwritten("file truncated to 0 bytes, then restored", 0),
        Overwritten("file truncated to half, then restored", 0.5),
    ]
    for seconds in (1, 10, 60):
        faults.append(WriteLock(f"write lock held {seconds} s (rollback journal)", seconds))
    for table in ("tarvelo", "puntuaciones", "categorias", "competiciones", "dorsales", "cfg"):
        faults.append(TableGone(f"table {table} dropped, restored", table))
    for table, column in (("tarvelo", "hora"), ("tarvelo", "grupo"), ("puntuaciones", "fase"),
                          ("categorias", "id_categoria"), ("competiciones", "timing"),
                          ("cfg", "valor")):
        shown = ("Final<letter> or Elim<letter> of the round scored meanwhile"
                 if column == "timing" else column)
        faults.append(TableGone(f"column {table}.{shown} dropped, restored", table, column))
    for column in ("cod_competicion", "hora", "numfase", "repesca", "cod_categoria", "grupo",
                   "fase", "inicio_sesion"):
        faults.append(NullInFirstRow(f"Null in tarvelo.{column} of the first group", column))
    faults.append(ScheduleEmptied("schedule emptied, then filled again"))
    return faults


def setting_faults(db, rowid_column):
    return [SettingMissing(f"cfg {name} missing", name, rowid_column)
            for (name,) in db.rows("SELECT variable FROM cfg ORDER BY " + rowid_column)]


# --------------------------------------------------------------------------------------------
# The run


class Row:
    pass


def settle(board, db, count):
    """Waits until the board shows the right list; presses c, then restarts it, if it does not.
    Returns what it had to do."""
    if wait_good(board, now(), db.expected(count), 10, stable=0.5) is not None:
        return ""
    if board.alive():
        board.key("c")
        if wait_good(board, now(), db.expected(count), 10, stable=0.5) is not None:
            return "c pressed before the row"
    board.stop()
    board.start()
    if wait_good(board, now(), db.expected(count), 20, stable=0.5) is not None:
        return "board restarted before the row"
    raise RuntimeError(f"the board does not show the list: {board.current()}")


def run_fault(fault, board, db, count, hide):
    row = Row()
    row.fault, row.backend = fault, db.kind
    row.before_settle = settle(board, db, count)
    before = db.dump()
    probes = []
    row.refused = None
    row.hold = fault.hold
    # The scores given at the end are chosen now, while the database can be read: the fault's
    # end is then followed by one insert at once.
    closing = None if fault.probe_in_end or fault.probe_midway else db.probe_values(
        fault.probe_rounds)
    t_inject = now()
    try:
        fault.inject(db)
    except Refused as refused:
        row.refused = str(refused)
        row.problems = compare(before, db.dump(), [])
        return row
    t_injected = now()  # the hold counts from here: stopping a server takes a while
    t_mid, expected_mid = None, None
    if fault.probe_midway:
        time.sleep(fault.hold / 2)
        probes += db.probe()
        t_mid, expected_mid = now(), db.expected(count)
        if not fault.probe_in_end:
            closing = db.probe_values(fault.probe_rounds)
    time.sleep(max(0.0, t_injected + fault.hold - now()))
    probes += fault.end(db)
    t_end = now()
    if closing:
        db.insert_probes(closing)
        probes += [v[3] for v in closing]
    expected = db.expected(count)
    limit = KEY_WAIT_S if fault.key_needed else SELF_LIMIT_S
    row.recovery = wait_good(board, t_end, expected, limit)
    row.key_recovery = None
    if row.recovery is None and board.alive():
        t_key = board.key("c")
        row.key_recovery = wait_good(board, t_key, expected, SELF_LIMIT_S)
    row.alive = board.alive()
    shown = board.history(t_inject)
    # The reports in the order they started, from their lines on standard error ("[title] first
    # line", then its other lines indented), which even one too short-lived for the description
    # leaves; then any that the description showed and standard error did not.
    reports = []
    errors = board.errors_since(t_inject)
    for i, line in enumerate(errors):
        if line.startswith("["):
            text = line.partition("] ")[2]
            for more in errors[i + 1:]:
                if not more.startswith("  "):
                    break
                text += "\r" + more[2:]
            if text not in reports:
                reports.append(text)
    for t, state in shown:
        if state.report and state.report not in reports:
            reports.append(state.report)
    row.reports = []
    for r in reports:
        if summary_of(r, hide) not in row.reports:
            row.reports.append(summary_of(r, hide))
    row.welcome = any(s.message_screen for t, s in shown)
    row.list_changed = any(not s.message_screen and s.entries != shown[0][1].entries
                           for t, s in shown if t <= (t_mid or t_end))
    row.followed = None
    if t_mid is not None:
        row.followed = any(entries_match(s, expected_mid)
                           for s in [st for t, st in board.history(t_mid) if t <= t_end])
    row.errors = errors
    row.starts = sum(1 for line in errors if line.startswith("["))
    row.ends = sum(1 for line in errors if line.startswith("tarvelo: ya no ocurre"))
    row.other_errors = [line for line in errors if line.startswith("tarvelo:")
                        and not line.startswith("tarvelo: ya no ocurre")]
    last = board.current()
    row.times_ok = last is not None and good(last, expected) and times_right(last, db, count)
    row.problems = fault.problems + compare(before, db.dump(), probes)
    if not row.alive:
        board.start()
    return row


def verdict(row):
    """(what the table says about recovery, whether the row meets its target)."""
    f = row.fault
    if row.refused:
        return f"not possible: {row.refused}", True
    if not row.alive:
        return "NO: the board ended", False
    if row.recovery is not None:
        by_design = " (read at start-up only)" if f.start_only else ""
        text = f"yes, {row.recovery:.2f} s{by_design}"
        return text, row.recovery <= TARGET_S and row.times_ok
    if f.key_needed:
        if row.key_recovery is None:
            return "NO: not even after the key c", False
        return (f"no, by design ({f.note}); {row.key_recovery:.2f} s after the key c",
                row.key_recovery <= TARGET_S and row.times_ok)
    after_key = ("" if row.key_recovery is None
                 else f"; {row.key_recovery:.2f} s after the key c")
    return f"NO: not within {SELF_LIMIT_S:.0f} s{after_key}", False


def shows(row):
    if row.refused:
        return "-"
    if getattr(row, "shows_text", None):
        return row.shows_text
    parts = []
    if row.reports:
        parts.append("; ".join(f"«{r}»" for r in row.reports))
    if row.welcome:
        parts.append("welcome message")
    if not parts:
        parts.append("the list changes" if row.list_changed else "nothing: the list stays")
    if row.followed is not None:
        parts.append("follows the score given meanwhile" if row.followed
                     else "does not follow the score given meanwhile")
    if row.other_errors:
        parts.append("; ".join(row.other_errors))
    return "; ".join(parts)


def cell(text):
    return text.replace("|", "\\|")


# --------------------------------------------------------------------------------------------
# tarvelo-web on a rollback-journal file left with a hot journal


HOT_JOURNAL_WRITER = """
import sqlite3, sys, time
con = sqlite3.connect(sys.argv[1], isolation_level=None)
con.execute("PRAGMA cache_size = 2")
con.execute("BEGIN")
con.execute("UPDATE cfg SET valor = valor WHERE variable = 'dif_hora'")
con.execute("CREATE TABLE relleno (x)")
con.execute("INSERT INTO relleno WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
            "FROM n WHERE i < 5000) SELECT randomblob(200) FROM n")
print("escrito", flush=True)
time.sleep(60)
"""


def web_get(port, path):
    """(status, body, Warning header) of a GET; status 0 when there is no answer."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=2) as answer:
            return answer.status, answer.read(), answer.headers.get("Warning", "")
    except urllib.error.HTTPError as error:
        return error.code, error.read(), error.headers.get("Warning", "")
    except OSError:
        return 0, b"", ""


def run_web_hot_journal(web_exe, demo, work, hold=HOLD_S):
    """A writer killed inside a transaction big enough to spill to the file leaves a hot journal,
    which tarvelo-web's read-only connection cannot roll back. Its answers are followed while the
    journal lasts; then the scoring program (here, a read-write connection) opens the file, which
    rolls the journal back, and gives a score: recovery is until tarvelo-web serves the answer
    with that score, unmarked."""
    directory = os.path.join(work, "web-hot-journal")
    os.makedirs(directory)
    path = os.path.join(directory, "competicion.db")
    subprocess.run([demo, path, "--seed", "2026", "--size", "competition", "--now", "12:00"],
                   check=True, stdout=subprocess.DEVNULL)
    db = SqliteCompetition(path)
    db.run("PRAGMA journal_mode = DELETE")
    db.code = db.cfg("tarvelo_codcompeticion")
    with open(os.path.join(directory, "Sarmelanto.ini"), "w", encoding="utf-8") as f:
        f.write(f"[Sarmelanto]\nDataBase={path}\n")
    web = subprocess.Popen([web_exe, "--listen", "127.0.0.1", "--port", "0"], cwd=directory,
                           env=dict(os.environ, SARMELANTO_INI_DIR=directory),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           preexec_fn=die_with_parent)
    errors = []
    threading.Thread(target=lambda: errors.extend(web.stderr), daemon=True).start()
    row = Row()
    row.backend, row.hold, row.refused = "SQLite (tarvelo-web)", hold, None
    row.fault = Fault("hot journal left by a writer killed mid-transaction, rolled back by the "
                      "next writer", hold)
    try:
        port = int(web.stdout.readline().split()[-1])
        deadline = now() + 20
        while web_get(port, "/api/programa")[0] != 200:
            if now() > deadline:
                raise RuntimeError("tarvelo-web did not answer")
            time.sleep(0.1)
        before_body = web_get(port, "/api/programa")[1]
        before = db.dump()
        writer = subprocess.Popen([sys.executable, "-c", HOT_JOURNAL_WRITER, path],
                                  stdout=subprocess.PIPE, text=True, preexec_fn=die_with_parent)
        writer.stdout.readline()
        writer.kill()
        writer.wait()
        if not os.path.exists(path + "-journal"):
            raise RuntimeError("the killed writer left no journal")
        t_injected = now()
        seen = collections.Counter()
        while now() < t_injected + hold:
            status, body, warning = web_get(port, "/api/programa")
            # The service learns of the journal at its next poll (every 250 ms on SQLite).
            when = "before its next poll: " if now() < t_injected + 0.5 else ""
            if status == 200 and body == before_body:
                seen[when + "the last answers" + (", marked stale (Warning: 110)" if warning else
                                                  ", not marked stale")] += 1
            else:
                seen[when + (f"status {status}" if status != 200 else "other answers")] += 1
            time.sleep(0.1)
        # The scoring program opens the file: its first read rolls the journal back.
        probes = db.probe()
        t_end = now()
        row.recovery = None
        while now() < t_end + SELF_LIMIT_S:
            status, body, warning = web_get(port, "/api/programa")
            if status == 200 and body != before_body and not warning:
                row.recovery = now() - t_end
                break
            time.sleep(0.05)
        row.alive = web.poll() is None
        row.shows_text = "; ".join(f"{text} ({n} of {sum(seen.values())} requests)"
                                   for text, n in seen.most_common())
        row.problems = compare(before, db.dump(), probes)
    finally:
        web.terminate()
        try:
            web.wait(5)
        except subprocess.TimeoutExpired:
            web.kill()
    reports = [line.strip() for line in errors if "no se puede leer" in line]
    row.starts, row.ends = len(reports), 0
    row.errors = reports
    stale_only = {text for text in seen if not text.startswith("before its next poll")} == {
        "the last answers, marked stale (Warning: 110)"}
    if not row.alive:
        row.text, row.ok = "NO: tarvelo-web ended", False
    elif row.recovery is None:
        row.text, row.ok = f"NO: not within {SELF_LIMIT_S:.0f} s", False
    else:
        row.text = f"yes, {row.recovery:.2f} s"
        row.ok = row.recovery <= TARGET_S and stale_only
    log(f"-- {row.backend}: {row.fault.name}")
    log(f"   shows: {row.shows_text}")
    log(f"   recovers: {row.text}; standard error: {'; '.join(reports) or 'nothing'}")
    log(f"   data: {'; '.join(row.problems) or 'intact'}")
    log(f"   {'PASS' if row.ok and not row.problems else 'FAIL'}")
    return row


def run_kill_during_delay_write(board_exe, demo, work, prepare, attempts=5):
    """The board killed (SIGKILL) while it writes the delay after a first score, then started
    again. Two boards on two copies of the same competition get the same score at the same
    moment; a write transaction held for a moment keeps both in their write of `dif_hora`, and one
    of them is killed then. Recovery is until the restarted board stores the delay the undisturbed
    one stored."""
    directory = os.path.join(work, "kill-delay-write")
    dbs, boards = {}, {}
    for name in ("undisturbed", "killed"):
        place = os.path.join(directory, name)
        os.makedirs(place)
        path = os.path.join(place, "competicion.db")
        subprocess.run([demo, path, "--seed", "2026", "--size", "competition", "--now", "12:00"],
                       check=True, stdout=subprocess.DEVNULL)
        db = SqliteCompetition(path)
        db.run("PRAGMA journal_mode = DELETE")
        prepare(db, "sqlite")
        dbs[name] = db
        # Each board keeps its journal of the day beside its log (the default).
        boards[name] = Board(board_exe, os.path.join(place, "board"), path)
    row = Row()
    row.backend, row.hold, row.refused = "SQLite", 0.15, None
    row.fault = Fault("board killed (SIGKILL) while it writes the delay after a first score, "
                      "started again", 0.15)
    row.problems, row.errors, row.starts, row.ends = [], [], 0, 0
    row.recovery, row.alive = None, True
    try:
        for board in boards.values():
            board.start()
        for attempt in range(attempts):
            # Early in a minute: both boards work the delay out within the same minute.
            while time.localtime().tm_sec > 30:
                time.sleep(0.2)
            killed_db, killed = dbs["killed"], boards["killed"]
            before = {name: db.cfg("dif_hora") for name, db in dbs.items()}
            dump = killed_db.dump()
            values = {name: db.probe_values()[0] for name, db in dbs.items()}
            locks = {}
            for name, db in dbs.items():
                con = db.connect()
                con.execute(PROBE_INSERT, values[name])
                con.execute("BEGIN IMMEDIATE")  # readers read on; the board's write waits
                locks[name] = con
            time.sleep(0.12)  # the next refresh (every 100 ms) saw the score and is writing
            killed.proc.kill()
            killed.proc.wait()
            for con in locks.values():
                con.execute("ROLLBACK")
                con.close()
            time.sleep(1.0)
            undisturbed = dbs["undisturbed"].cfg("dif_hora")
            if killed_db.cfg("dif_hora") != before["killed"] or undisturbed == before[
                    "undisturbed"]:
                log(f"   attempt {attempt + 1}: the kill did not land in the write; again")
                killed.start()
                continue
            t_start = now()
            killed.start()
            while now() < t_start + SELF_LIMIT_S:
                if killed_db.cfg("dif_hora") != before["killed"]:
                    break
                time.sleep(0.05)
            stored = killed_db.cfg("dif_hora")
            row.recovery = now() - t_start if stored == undisturbed else None
            row.shows_text = (f"undisturbed board stores {undisturbed}; the killed one had left "
                              f"{before['killed']}; started again, it stores {stored}")
            row.problems = compare(dump, killed_db.dump(), [values["killed"][3]])
            break
        else:
            raise RuntimeError(f"no kill landed in the delay's write in {attempts} attempts")
        row.alive = boards["killed"].alive()
    finally:
        for board in boards.values():
            board.stop()
    if row.recovery is None:
        row.text, row.ok = "NO: the delay stored differs from the undisturbed board's", False
    else:
        row.text = f"yes, {row.recovery:.2f} s after the start (with the first refresh)"
        row.ok = row.recovery <= SELF_LIMIT_S
    log(f"-- {row.backend}: {row.fault.name}")
    log(f"   shows: {row.shows_text}")
    log(f"   recovers: {row.text}")
    log(f"   data: {'; '.join(row.problems) or 'intact'}")
    log(f"   {'PASS' if row.ok and not row.problems else 'FAIL'}")
    return row


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--pg-dir")
    parser.add_argument("--pg-control", help="scripts/pg-cluster.sh")
    parser.add_argument("--only", help="run only the rows whose name holds this text")
    parser.add_argument("--table", help="also write the table to this file")
    args = parser.parse_args()

    rows = []
    count = 10  # num_grupos_letrero of the demo

    def wanted(fault):
        return not args.only or args.only.lower() in fault.name.lower()

    def prepare(db, kind):
        # A refresh every 100 ms (a 20 ms timer, a refresh every 5 ticks), and a delay that puts
        # the first pending group two minutes from now.
        db.run("UPDATE cfg SET valor = '20' WHERE variable = 'intervalo_letrero'")
        db.run("UPDATE cfg SET valor = '5' WHERE variable = 'retraso_letrero'")
        first = minutes(db.pending()[0]["hora"])
        local = time.localtime()
        delay = (local.tm_hour * 60 + local.tm_min + 2 - first) % (24 * 60)
        if delay > 720:
            delay -= 24 * 60
        db.run("UPDATE cfg SET valor = ? WHERE variable = 'dif_hora'", (str(delay),))
        db.code = db.cfg("tarvelo_codcompeticion")

    def run_all(board, db, faults, hide):
        for fault in faults:
            if not wanted(fault):
                continue
            log(f"-- {db.kind}: {fault.name}")
            row = run_fault(fault, board, db, count, hide)
            text, ok = verdict(row)
            row.text, row.ok = text, ok
            rows.append(row)
            log(f"   shows: {shows(row)}")
            if not row.refused:
                log(f"   recovers: {text}; standard error: {row.starts} started, {row.ends} "
                    f"ended; times right: {row.times_ok}")
            for line in getattr(row, "errors", [])[:int(os.environ.get("FM_LINES", "12"))]:
                log(f"   | {line}")
            log(f"   data: {'; '.join(row.problems) or 'intact'}"
                f"{'  [' + row.before_settle + ']' if row.before_settle else ''}")
            log(f"   {'PASS' if ok and not row.problems else 'FAIL'}")

    demo = os.path.join(args.bin, "tarvelo-demo")
    tarvelo = os.path.join(args.bin, "tarvelo")

    # SQLite: a competition of about 300 schedule rows in a rollback-journal file.
    sq_dir = os.path.join(args.work, "sqlite")
    os.makedirs(sq_dir)
    path = os.path.join(sq_dir, "competicion.db")
    subprocess.run([demo, path, "--seed", "2026", "--size", "competition", "--now", "12:00"],
                   check=True, stdout=subprocess.DEVNULL)
    db = SqliteCompetition(path)
    db.run("PRAGMA journal_mode = DELETE")
    prepare(db, "sqlite")
    faults = sqlite_faults() + setting_faults(db, "rowid")
    if any(wanted(f) for f in faults):
        board = Board(tarvelo, os.path.join(sq_dir, "board"), path)
        board.start()
        try:
            run_all(board, db, faults, sq_dir)
        finally:
            board.stop()

    if wanted(Fault("board killed (SIGKILL) while it writes the delay")):
        rows.append(run_kill_during_delay_write(tarvelo, demo, args.work, prepare))

    web_exe = os.path.join(args.bin, "tarvelo-web")
    if wanted(Fault("hot journal (tarvelo-web)")) and os.path.exists(web_exe):
        rows.append(run_web_hot_journal(web_exe, demo, args.work))

    # PostgreSQL: the same competition copied to the private server, stopped and started.
    if args.pg_dir:
        port = open(os.path.join(args.pg_dir, "port")).read().strip()
        pgpass = os.path.join(args.pg_dir, "pgpass")
        pg = PostgresCompetition("/usr/lib/postgresql/15/bin", port, pgpass, "tarvelo_faults")
        faults = [NoFault("none (a score only: the board's own pace)")]
        for column in ("cod_competicion", "hora", "numfase", "repesca", "cod_categoria",
                       "grupo", "fase", "inicio_sesion"):
            faults.append(NullInFirstRow(f"Null in tarvelo.{column} of the first group", column))
        for seconds in (1, 10, 60):
            faults.append(ServerStopped(f"server stopped {seconds} s, started again", seconds,
                                        args.pg_control, args.pg_dir))
        if any(wanted(f) for f in faults):
            pg.psql("CREATE DATABASE tarvelo_faults", database="postgres")
            uri = f"postgresql://tarvelo@127.0.0.1:{port}/tarvelo_faults"
            pg_dir = os.path.join(args.work, "postgresql")
            os.makedirs(pg_dir)
            subprocess.run([demo, os.path.join(pg_dir, "competicion.db"), "--seed", "2026",
                            "--size", "competition", "--now", "12:00", "--copy-to", uri],
                           check=True, stdout=subprocess.DEVNULL,
                           env=dict(os.environ, PGPASSFILE=pgpass))
            prepare(pg, "postgresql")
            board = Board(tarvelo, os.path.join(pg_dir, "board"), uri, {"PGPASSFILE": pgpass})
            board.start()
            try:
                run_all(board, pg, faults, pg_dir)
            finally:
                board.stop()

    table = ["| Backend | Fault | Held | What the board shows | Recovers by itself, and how "
             "soon after the fault's end | Report lines on standard error (start / end) | "
             "Data intact |",
             "|---|---|---|---|---|---|---|"]
    for row in rows:
        data = "yes" if not row.problems else "NO: " + "; ".join(row.problems)
        lines = "-" if row.refused else f"{row.starts} / {row.ends}"
        table.append(f"| {row.backend} | {cell(row.fault.name)} | {row.hold:g} s | "
                     f"{cell(shows(row))} | {cell(row.text)} | {lines} | {cell(data)} |")
    log("")
    log("\n".join(table))
    if args.table:
        with open(args.table, "w", encoding="utf-8") as f:
            f.write("\n".join(table) + "\n")
    missed = [r for r in rows if not r.ok or r.problems]
    log("")
    log(f"{len(rows)} rows, {len(missed)} missing the target"
        + (": " + "; ".join(r.fault.name for r in missed) if missed else ""))
    return 1 if missed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (RuntimeError, OSError, sqlite3.Error, subprocess.CalledProcessError) as error:
        print(f"faultmatrix: the run could not be made: {error}", file=sys.stderr)
        sys.exit(2)
