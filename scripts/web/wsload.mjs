// WebSocket clients for the figures of tarvelo-web: opens N connections to the live page's
// socket, then either waits (idle), or measures how long each change takes to reach every
// client after the commit that caused it.
//
// node --experimental-websocket wsload.mjs --url ws://127.0.0.1:P/ws --clients 1000
//      [--changes 5 --db path]   commits a first score and times its arrival, five times
//      [--hold 30]               keeps the clients connected this many seconds
import { execFileSync } from 'node:child_process';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i < 0 ? fallback : process.argv[i + 1];
};
const url = arg('url');
const clients = Number(arg('clients', '1000'));
const changes = Number(arg('changes', '0'));
const hold = Number(arg('hold', '0'));
const db = arg('db');

const sockets = [];
let lastBinary = 0; // when a client last had a binary message (a push)
let waiting = null; // {since, arrivals[], got} while a change is being timed

function open(i) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    ws.binaryType = 'arraybuffer';
    ws.onopen = () => resolve(ws);
    ws.onerror = () => reject(new Error(`client ${i} could not connect`));
    // The whole day comes as a compressed binary frame; the beats as text. A phone inflates
    // its one message; here one process stands for a thousand phones, so it only notes what
    // arrived.
    // A change may come in more than one message (the change, then the forecast it moved):
    // the first to reach each client is the one timed.
    ws.onmessage = (ev) => {
      if (typeof ev.data !== 'string') lastBinary = performance.now();
      if (!waiting || typeof ev.data === 'string' || waiting.got.has(i)) return;
      waiting.got.add(i);
      waiting.arrivals.push(performance.now() - waiting.since);
    };
  });
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Open in batches, as a hall's phones arrive.
for (let i = 0; i < clients; i += 100) {
  const batch = [];
  for (let j = i; j < Math.min(clients, i + 100); ++j) batch.push(open(j));
  sockets.push(...(await Promise.all(batch)));
}
console.log(`connected ${sockets.length}`);
await sleep(1000);

if (changes > 0) {
  const all = [];
  const rounds = JSON.parse(execFileSync('sqlite3', ['-json', db,
    'SELECT cod_categoria AS c, numfase AS f, repesca AS r FROM tarvelo t WHERE numfase < 99 AND ' +
    'NOT EXISTS (SELECT 1 FROM puntuaciones p WHERE p.cod_categoria = t.cod_categoria AND ' +
    'p.fase = t.numfase AND p.repesca = t.repesca) ORDER BY hora'], { encoding: 'utf8' }));
  for (let k = 0; k < changes; ++k) {
    const round = rounds[k];
    // Quiet first: what the last change still sends (its forecast, the history) must not be
    // taken for this one.
    while (performance.now() - lastBinary < 1500) await sleep(100);
    waiting = { since: 0, arrivals: [], got: new Set() };
    execFileSync('sqlite3', ['-cmd', '.timeout 5000', db,
      `INSERT INTO puntuaciones (cod_categoria, fase, repesca, dorsal, juez, baile, puntuacion) ` +
      `VALUES (${round.c}, ${round.f}, ${round.r}, 1, 'A', 'W', 1)`]);
    waiting.since = performance.now(); // the commit has returned
    for (let t = 0; t < 100 && waiting.arrivals.length < sockets.length; ++t) await sleep(50);
    console.log(`change ${k + 1}: ${waiting.arrivals.length}/${sockets.length} clients`);
    all.push(...waiting.arrivals);
    waiting = null;
    await sleep(1500);
  }
  all.sort((a, b) => a - b);
  console.log(`push_p50_ms ${percentile(all, 50).toFixed(0)}`);
  console.log(`push_p99_ms ${percentile(all, 99).toFixed(0)}`);
  console.log(`push_max_ms ${all[all.length - 1].toFixed(0)}`);
}
if (hold > 0) {
  console.log('holding');
  await sleep(hold * 1000);
}
for (const ws of sockets) ws.close();
await sleep(200);
process.exit(0);
