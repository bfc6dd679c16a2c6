"""Hostile clients against a running tarvelo-web, on loopback only: run by
scripts/hostile-clients.sh, which starts the service and removes everything afterwards.

Each attack runs for a bounded time with a bounded number of connections, from 127.0.0.1. All
the while a normal client (from 127.0.0.2, so that a cap per address does not count it with the
attacker) asks for /api/estado on a new connection five times a second. For each attack it prints
the service's memory (resident set) before, at its highest during and a few seconds after; its
processor use during and after; and the normal client's latency and failures during and after.
"""

import argparse
import os
import socket
import struct
import threading
import time

now = time.monotonic
KEY = b"dGhlIHNhbXBsZSBub25jZQ=="


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def stingy(port, rcvbuf=4096, source="127.0.0.1"):
    """A connection with a small receive buffer, set before it connects: what it does not read
    piles up on the service's side."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind((source, 0))
    s.settimeout(5)
    s.connect(("127.0.0.1", port))
    return s


def masked(opcode, payload):
    mask = b"\x01\x02\x03\x04"
    body = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return bytes([0x80 | opcode, 0x80 | len(payload)]) + mask + body


class Monitor:
    """Samples the service's memory every 100 ms."""

    def __init__(self, pid):
        self.pid, self.samples, self.stop = pid, [], False
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while not self.stop:
            try:
                self.samples.append((now(), rss_mb(self.pid)))
            except OSError:
                return
            time.sleep(0.1)

    def peak(self, since, until):
        values = [v for t, v in self.samples if since <= t <= until]
        return max(values) if values else 0.0


class NormalClient:
    """GET /api/estado on a new connection every 200 ms; (time, seconds or None, status)."""

    def __init__(self, port):
        self.port, self.results, self.stop = port, [], False
        threading.Thread(target=self.run, daemon=True).start()

    def one(self):
        start = now()
        try:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.2", 0))
            s.settimeout(5)
            s.connect(("127.0.0.1", self.port))
            s.sendall(b"GET /api/estado HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
                head, _, body = data.partition(b"\r\n\r\n")
                if _ and b"Content-Length:" in head:
                    length = int(head.split(b"Content-Length:")[1].split(b"\r\n")[0])
                    if len(body) >= length:
                        break
            s.close()
            status = int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/") else 0
            return now() - start, status
        except OSError:
            return None, 0

    def run(self):
        while not self.stop:
            t = now()
            latency, status = self.one()
            self.results.append((t, latency, status))
            time.sleep(max(0.0, 0.2 - (now() - t)))

    def summary(self, since, until):
        rows = [r for r in self.results if since <= r[0] <= until]
        good = sorted(r[1] for r in rows if r[2] == 200 and r[1] is not None)
        failed = len(rows) - len(good)
        if not good:
            return f"0 of {len(rows)} answered"
        p50 = good[len(good) // 2] * 1000
        worst = good[-1] * 1000
        return f"p50 {p50:.1f} ms, max {worst:.0f} ms, {failed} of {len(rows)} failed"


# ------------------------------------------------------------------------------------------
# The attacks: each runs until `deadline`, and says what it managed.


def ping_flood(port, deadline):
    """WebSockets that send pings as fast as they can and never read their pongs; each one the
    service closes is opened again (at most 300 times)."""
    sent, opened, ping = 0, 0, masked(0x9, b"p" * 125)
    burst = ping * 64
    while now() < deadline and opened < 300:
        try:
            s = stingy(port)
            opened += 1
            s.sendall(b"GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade"
                      b"\r\nSec-WebSocket-Key: " + KEY + b"\r\nSec-WebSocket-Version: 13\r\n\r\n")
            s.settimeout(0.5)
            while now() < deadline:
                sent += s.send(burst)
        except OSError:
            pass
        finally:
            try:
                s.close()
            except (OSError, UnboundLocalError):
                pass
            time.sleep(0.01)
    return f"{sent / 1e6:.0f} MB of pings on {opened} connections"


def slot_holders(port, deadline, count=500):
    """Connections that send a blank line every 2 s and nothing else."""
    held, refused, closed = [], 0, 0
    for _ in range(count):
        try:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.settimeout(2)
            s.connect(("127.0.0.1", port))
            held.append(s)
        except OSError:
            refused += 1
    while now() < deadline:
        for s in list(held):
            try:
                s.send(b"\r\n")
            except OSError:
                held.remove(s)
                closed += 1
        time.sleep(min(2.0, max(0.0, deadline - now())))
    alive = 0
    for s in held:
        try:
            s.setblocking(False)
            data = s.recv(4096)
            if data == b"" or data.startswith(b"HTTP/1.1 429") or data.startswith(b"HTTP/1.1 503"):
                closed += 1
        except BlockingIOError:
            alive += 1
        except OSError:
            pass
        s.close()
    return (f"{count} opened, {alive} still held at the end, {refused + closed} turned away or "
            "closed by the service")


def pipeline_no_read(port, deadline, clients=4):
    """Clients that pipeline 800 KB of requests for the page each and never read an answer."""
    request = b"GET / HTTP/1.1\r\nHost: x\r\n\r\n"
    payload = request * (800_000 // len(request))
    sockets, pushed = [], 0

    def push(s):
        nonlocal pushed
        try:
            s.settimeout(max(0.1, deadline - now()))
            s.sendall(payload)
            pushed += len(payload)
        except OSError:
            pass

    threads = []
    for _ in range(clients):
        s = stingy(port)
        sockets.append(s)
        threads.append(threading.Thread(target=push, args=(s,), daemon=True))
        threads[-1].start()
    while now() < deadline:
        time.sleep(0.1)
    dropped = 0
    for s in sockets:
        # Answers it never read may still wait in its buffer: a reset shows on sending.
        try:
            s.setblocking(False)
            for _ in range(2):
                s.send(b"\r\n")
                time.sleep(0.05)
        except BlockingIOError:
            pass
        except OSError:
            dropped += 1
        s.close()
    return f"{clients} clients, {pushed / 1e3:.0f} KB of the {clients * len(payload) / 1e3:.0f} KB " \
           f"sent taken by the system before the end, {dropped} dropped by the service"


def slow_headers(port, deadline, count=100):
    """Request heads sent a byte every half second."""
    head = b"GET /api/estado HTTP/1.1\r\nHost: x\r\nX-Relleno: " + b"x" * 200
    held = []
    for _ in range(count):
        try:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.settimeout(2)
            s.connect(("127.0.0.1", port))
            held.append([s, 0])
        except OSError:
            pass
    answered = {}
    while now() < deadline and held:
        for entry in list(held):
            s, i = entry
            try:
                s.send(head[i:i + 1])
                entry[1] += 1
            except OSError:
                held.remove(entry)
                s.close()
                continue
            try:
                s.setblocking(False)
                data = s.recv(64)
                s.setblocking(True)
                if data:
                    code = data.split(b" ", 2)[1].decode()
                    answered[code] = answered.get(code, 0) + 1
                    held.remove(entry)
                    s.close()
            except BlockingIOError:
                s.setblocking(True)
            except OSError:
                held.remove(entry)
        time.sleep(0.5)
    for s, _ in held:
        s.close()
    codes = ", ".join(f"{n} × {code}" for code, n in sorted(answered.items())) or "none"
    return f"{count} heads begun; answers: {codes}; {len(held)} still open at the end"


# (name, attack, shortest run in seconds: long enough for the service's own bound to show)
ATTACKS = [
    ("ping flood, pongs never read", ping_flood, 0),
    ("500 connections holding slots with blank lines", slot_holders, 0),
    ("4 clients pipelining 800 KB of requests each, never reading", pipeline_no_read, 35),
    ("100 request heads a byte every 0.5 s", slow_headers, 12),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--seconds", type=float, default=15)
    parser.add_argument("--after", type=float, default=6)
    parser.add_argument("--only")
    args = parser.parse_args()

    hz = os.sysconf("SC_CLK_TCK")
    monitor = Monitor(args.pid)
    normal = NormalClient(args.port)
    time.sleep(3)
    print("| Attack | What it managed | Memory before / peak during / after (MB) | CPU during / "
          "after (% of a core) | Normal client during | Normal client after |")
    print("|---|---|---|---|---|---|")
    for name, attack, shortest in ATTACKS:
        if args.only and args.only.lower() not in name.lower():
            continue
        t0 = now()
        before = rss_mb(args.pid)
        c0 = cpu_ticks(args.pid)
        managed = attack(args.port, t0 + max(args.seconds, shortest))
        t1 = now()
        c1 = cpu_ticks(args.pid)
        time.sleep(args.after)
        t2 = now()
        c2 = cpu_ticks(args.pid)
        after = rss_mb(args.pid)
        cpu_during = 100 * (c1 - c0) / hz / (t1 - t0)
        cpu_after = 100 * (c2 - c1) / hz / (t2 - t1)
        print(f"| {name} | {managed} | {before:.0f} / {monitor.peak(t0, t1):.0f} / {after:.0f} | "
              f"{cpu_during:.0f} / {cpu_after:.0f} | {normal.summary(t0 + 1, t1)} | "
              f"{normal.summary(t1 + 1, t2)} |", flush=True)
    normal.stop = monitor.stop = True


if __name__ == "__main__":
    main()
