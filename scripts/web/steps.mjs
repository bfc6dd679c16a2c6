// The board's scroll-step trace (TARVELO_SCROLL_TRACE: one line per step, the nanoseconds since
// the trace began, flushed about once a second) for the figures of the board beside tarvelo-web.
//
// node steps.mjs zero TRACE [SECONDS]
//     Watches the trace for SECONDS (3 by default) and prints the wall-clock moment of its zero,
//     in seconds since the epoch, as the shell's EPOCHREALTIME gives it. Each flush ends with the
//     step that caused it, so a growth of the file seen at wall time W with the last step at S
//     gives zero <= W - S; the smallest such bound is within a few milliseconds of the zero.
// node steps.mjs gaps TRACE ZERO INTERVAL_MS FROM:TO [FROM:TO ...]
//     The gaps between consecutive steps inside each window (wall-clock seconds), pooled:
//     "steps N gaps N median MS p99 MS max MS late N", where late counts the gaps longer than
//     2.5 timer intervals (the refresh tick, which does not scroll, makes one gap of two);
//     then the spans that ended inside the windows, in microseconds, as processor time of their
//     thread (mean, median, p99) and median length: "tick MEAN P50 P99 WALL result MEAN P50 P99
//     WALL" (the tick on the window's thread, and the window's handling of each tick's result
//     from the database thread; "-" where there are none).
import fs from 'node:fs';

const [command, trace, ...rest] = process.argv.slice(2);
const now = () => (performance.timeOrigin + performance.now()) / 1000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function lastStep(text) {
  const lines = text.split('\n');
  lines.pop(); // after the last newline: nothing, or a line still being written
  // A flush ends with a step; span lines ("t END LENGTH") only ever come before it.
  return lines.length && /^[0-9]+$/.test(lines[lines.length - 1])
    ? Number(lines[lines.length - 1])
    : undefined;
}

if (command === 'zero') {
  const seconds = Number(rest[0] ?? '3');
  let size = fs.statSync(trace).size;
  let zero = Infinity;
  const end = now() + seconds;
  while (now() < end) {
    const grown = fs.statSync(trace).size;
    if (grown !== size) {
      const seen = now();
      size = grown;
      const fd = fs.openSync(trace, 'r');
      const tail = Buffer.alloc(Math.min(size, 64));
      fs.readSync(fd, tail, 0, tail.length, size - tail.length);
      fs.closeSync(fd);
      const step = lastStep(tail.toString());
      if (step !== undefined) zero = Math.min(zero, seen - step / 1e9);
    }
    await sleep(1);
  }
  if (!Number.isFinite(zero)) {
    console.error('steps.mjs: the trace did not grow');
    process.exit(1);
  }
  console.log(zero.toFixed(6));
} else if (command === 'gaps') {
  const [zeroText, intervalText, ...windows] = rest;
  const zero = Number(zeroText);
  const interval = Number(intervalText);
  const lines = fs.readFileSync(trace, 'utf8').split('\n');
  const moments = lines.filter((line) => /^[0-9]+$/.test(line)).map((line) => zero + Number(line) / 1e9);
  const spans = { t: [], a: [] };
  for (const line of lines) {
    const [kind, end, length, cpu] = line.split(' ');
    if (kind in spans && cpu !== undefined)
      spans[kind].push([zero + Number(end) / 1e9, Number(cpu) / 1e3, Number(length) / 1e3]);
  }
  const gaps = [];
  let steps = 0;
  for (const window of windows) {
    const [from, to] = window.split(':').map(Number);
    const inside = moments.filter((t) => t >= from && t <= to);
    steps += inside.length;
    for (let i = 1; i < inside.length; ++i) gaps.push((inside[i] - inside[i - 1]) * 1000);
  }
  if (gaps.length === 0) {
    console.error('steps.mjs: no steps in the windows');
    process.exit(1);
  }
  gaps.sort((a, b) => a - b);
  const pick = (p) => gaps[Math.min(gaps.length - 1, Math.ceil((p / 100) * gaps.length) - 1)];
  const late = gaps.filter((g) => g > 2.5 * interval).length;
  const inWindows = (t) =>
    windows.some((window) => {
      const [from, to] = window.split(':').map(Number);
      return t >= from && t <= to;
    });
  const sorted = (values) => values.sort((a, b) => a - b);
  const at = (values, p) => values[Math.min(values.length - 1, Math.ceil((p / 100) * values.length) - 1)];
  const figures = (kind) => {
    const inside = spans[kind].filter(([end]) => inWindows(end));
    if (inside.length === 0) return '- - - -';
    const cpu = sorted(inside.map(([, c]) => c));
    const wall = sorted(inside.map(([, , w]) => w));
    const mean = cpu.reduce((sum, x) => sum + x, 0) / cpu.length;
    return `${mean.toFixed(1)} ${at(cpu, 50).toFixed(1)} ${at(cpu, 99).toFixed(1)} ${at(wall, 50).toFixed(1)}`;
  };
  console.log(
    `steps ${steps} gaps ${gaps.length} median ${pick(50).toFixed(2)} p99 ${pick(99).toFixed(2)} ` +
      `max ${gaps[gaps.length - 1].toFixed(2)} late ${late} tick ${figures('t')} result ${figures('a')}`,
  );
} else {
  console.error('usage: steps.mjs zero TRACE [SECONDS] | gaps TRACE ZERO INTERVAL_MS FROM:TO...');
  process.exit(2);
}
