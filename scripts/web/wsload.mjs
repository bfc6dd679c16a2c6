// WebSocket clients for the figures of tarvelo-web: opens N connections to the live page's
// socket, then either waits (idle), or measures how long each change takes to reach every
// client after the commit that caused it.
//
// node --experimental-websocket wsload.mjs --url ws://127.0.0.1:P/ws --clients 1000
//      [--changes 5 --db path]   commits a first score and times its arrival, five times
//      [--hold 30]               keeps the clients connected this many seconds, and counts the
//                                binary messages (pushes) they get meanwhile
//      --url U1,U2,... --db D1,D2,...
//                                several sockets (a hall's floors), the clients spread evenly over
//                                them; change k is committed on D(k mod n) and timed on the
//                                clients of U(k mod n)
//      --db postgresql://...     the commit made by psql (password from PGPASSFILE), not sqlite3
//      [--hall URL --hall-clients N]
//                                N more clients on the hall's socket, their arrivals timed apart
import { execFileSync } from 'node:child_process';
import { inflateSync } from 'node:zlib';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i < 0 ? fallback : process.argv[i + 1];
};
const urls = (arg('url') ?? '').split(',');
const clients = Number(arg('clients', '1000'));
const changes = Number(arg('changes', '0'));
const hold = Number(arg('hold', '0'));
const dbs = (arg('db') ?? '').split(',');
const hall = arg('hall');
const hallClients = hall ? Number(arg('hall-clients', '100')) : 0;
if (changes > 0 && dbs.length !== urls.length) {
  console.error('wsload: --db takes one database per --url');
  process.exit(2);
}

const sockets = [];
let lastBinary = 0; // when a client last had a binary message (a push)
let binaries = 0; // how many binary messages every client together had
let waiting = null; // {since, group, round, floor[], hall[], others, got, seen[]} while timing

// group: the index of the client's URL, or -1 for the hall.
function open(i, url, group) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    ws.binaryType = 'arraybuffer';
    ws.onopen = () => resolve(ws);
    ws.onerror = () => reject(new Error(`client ${i} could not connect`));
    // The whole day comes as a compressed binary frame; the beats as text. A phone inflates
    // its one message; here one process stands for a thousand phones, so it only notes what
    // arrived.
    // A change may come in more than one message (the change, then the forecast it moved):
    // the first to reach each floor's client with the round scored is the one timed (a day
    // read every second may move the forecast, and be sent, without the change); on the hall,
    // the first message.
    ws.onmessage = (ev) => {
      if (typeof ev.data !== 'string') {
        lastBinary = performance.now();
        ++binaries;
      }
      if (!waiting || typeof ev.data === 'string' || waiting.got.has(i)) return;
      if (group >= 0 && group !== waiting.group) {
        waiting.got.add(i);
        ++waiting.others; // another floor's page was sent something
        return;
      }
      if (group >= 0 && !carries(ev.data)) return;
      waiting.got.add(i);
      (group < 0 ? waiting.hall : waiting.floor).push(performance.now() - waiting.since);
    };
  });
}

// Whether a floor's message shows the round being timed as danced. Every page gets the same
// bytes: each message is read once.
function carries(data) {
  const bytes = Buffer.from(data);
  const known = waiting.seen.find((s) => s.bytes.equals(bytes));
  if (known) return known.has;
  let has = false;
  try {
    const [c, f, r] = waiting.round.map(Number);
    const message = JSON.parse(inflateSync(bytes).toString());
    const row = (message.programa?.grupos ?? []).find(
      (g) => g.categoria === c && g.ronda === f && g.repesca === (r !== 0));
    has = row?.estado === 'bailado';
  } catch {
    // not a day: not the change
  }
  waiting.seen.push({ bytes, has });
  return has;
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Open in batches, as a hall's phones arrive: client i on URL i mod n, then the hall's.
const groups = [];
for (let i = 0; i < clients + hallClients; ++i)
  groups.push(i < clients ? [urls[i % urls.length], i % urls.length] : [hall, -1]);
const perGroup = urls.map((_, g) => groups.filter(([, h]) => h === g).length);
for (let i = 0; i < groups.length; i += 100) {
  const batch = [];
  for (let j = i; j < Math.min(groups.length, i + 100); ++j) batch.push(open(j, ...groups[j]));
  sockets.push(...(await Promise.all(batch)));
}
console.log(`connected ${sockets.length}`);
await sleep(1000);

// The database's own client: sqlite3 for a file, psql for a PostgreSQL server.
function sql(db, text) {
  const [program, args] = db.startsWith('postgresql://')
    ? ['psql', ['-X', '-q', '-A', '-t', '-v', 'ON_ERROR_STOP=1', db, '-c', text]]
    : ['sqlite3', ['-cmd', '.timeout 5000', db, text]];
  return execFileSync(program, args, { encoding: 'utf8' });
}

function report(name, values) {
  if (values.length === 0) return;
  values.sort((a, b) => a - b);
  console.log(`${name}_p50_ms ${percentile(values, 50).toFixed(0)}`);
  console.log(`${name}_p99_ms ${percentile(values, 99).toFixed(0)}`);
  console.log(`${name}_max_ms ${values[values.length - 1].toFixed(0)}`);
}

if (changes > 0) {
  const all = [];
  const hallAll = [];
  // Each database's rounds without a score yet, in time order, as "category|phase|repechage".
  const rounds = dbs.map((db) =>
    sql(db,
      'SELECT cod_categoria, numfase, repesca FROM tarvelo t WHERE numfase < 99 AND ' +
        'NOT EXISTS (SELECT 1 FROM puntuaciones p WHERE p.cod_categoria = t.cod_categoria AND ' +
        'p.fase = t.numfase AND p.repesca = t.repesca) ORDER BY hora')
      .trim().split('\n').map((line) => line.split('|')));
  for (let k = 0; k < changes; ++k) {
    const group = k % dbs.length;
    const [c, f, r] = rounds[group][Math.floor(k / dbs.length)];
    // Quiet first, for at most 5 s: what the last change still sends (its forecast, the
    // history) is let through. (A service that reads the day every second may never be quiet.)
    const quietFrom = performance.now();
    while (performance.now() - lastBinary < 1500 && performance.now() - quietFrom < 5000)
      await sleep(100);
    // Then a random wait of up to a second, so that the commit falls anywhere in the cycle of
    // a service that polls (its pushes, which the quiet above follows, keep its pace).
    await sleep(Math.random() * 1000);
    const round = [c, f, r];
    waiting = { since: 0, group, round, floor: [], hall: [], others: 0, got: new Set(), seen: [] };
    sql(dbs[group],
      `INSERT INTO puntuaciones (cod_categoria, fase, repesca, dorsal, juez, baile, puntuacion) ` +
      `VALUES (${c}, ${f}, ${r}, 1, 'A', 'W', 1)`);
    waiting.since = performance.now(); // the commit has returned
    const want = perGroup[group];
    for (let t = 0; t < 100 && waiting.floor.length < want; ++t) await sleep(50);
    // The hall's pages, when there are any, are waited for a little longer.
    for (let t = 0; t < 20 && waiting.hall.length < hallClients; ++t) await sleep(50);
    console.log(`change ${k + 1}: ${waiting.floor.length}/${want} clients` +
      (hall ? `, hall ${waiting.hall.length}/${hallClients}, other floors ${waiting.others}` : ''));
    all.push(...waiting.floor);
    hallAll.push(...waiting.hall);
    waiting = null;
    await sleep(1500);
  }
  report('push', all);
  report('hall', hallAll);
}
if (hold > 0) {
  console.log('holding');
  const before = binaries;
  await sleep(hold * 1000);
  console.log(`held_binary_messages ${binaries - before}`);
}
for (const ws of sockets) ws.close();
await sleep(200);
process.exit(0);
