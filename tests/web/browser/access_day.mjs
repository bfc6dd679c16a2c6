// The day the accessibility tests look at: a single competition's live page, and a hall of two
// floors with four couples on floor B, one in each state of a couple's page: its next round half
// an hour or more ahead ("before"), seven minutes ahead ("near"), on the floor ("a pista"), and
// nothing left to dance. The delay of floor B puts the near round seven minutes from now, at any
// hour of the day.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { sqlite, startWeb, step } from './support.mjs';

export const COUPLES = { antes: '9001', cerca: '9002', a_pista: '9003', nada: '9004' };

// The demo is built around this time: by default a fixed one (around the time the test runs, a
// late evening would leave nothing to go out); the pictures of docs/ are made around the time of
// the run (--now), so that the times shown are the day's own.
let demoNow = '12:00';
export function buildAround(now) {
  if (now) demoNow = now;
}

function competition(demoBinary, folder, seed) {
  mkdirSync(folder, { recursive: true });
  const db = join(folder, 'competicion.db');
  execFileSync(demoBinary, [db, '--seed', String(seed), '--size', 'demo', '--now', demoNow],
    { stdio: 'ignore' });
  writeFileSync(join(folder, 'Sarmelanto.ini'), `[Sarmelanto]\nDataBase=${db}\n`);
  return db;
}

// An answer of the service, once it has read its floors (a moment after it starts listening).
async function json(base, path) {
  for (let tries = 0; tries < 100; ++tries) {
    const r = await fetch(`${base}${path}`);
    if (r.status === 200) return r.json();
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`${path} never answered 200`);
}

const minutesOf = (hora) => Number(hora.slice(0, 2)) * 60 + Number(hora.slice(3, 5));

// The delay (minutes, within twelve hours either way) that puts `hora` `ahead` minutes from now.
export function delayPutting(hora, ahead) {
  const d = new Date();
  let m = d.getHours() * 60 + d.getMinutes() + ahead - minutesOf(hora);
  m = ((m % 1440) + 1440) % 1440;
  return m > 720 ? m - 1440 : m;
}

// `hora` moved by `delay` minutes, as the service corrects it ("HH:MM").
export function shifted(hora, delay) {
  const m = (((minutesOf(hora) + delay) % 1440) + 1440) % 1440;
  return `${String(Math.floor(m / 60)).padStart(2, '0')}:${String(m % 60).padStart(2, '0')}`;
}

export function sameRound(a, b) {
  return a.categoria === b.categoria && a.ronda === b.ronda && a.repesca === b.repesca;
}

// Starts the single competition's service. { server, base, db }
export async function singleDay(webBinary, demoBinary, dir) {
  const folder = join(dir, 'sola');
  const db = competition(demoBinary, folder, 2026);
  const server = await startWeb(webBinary, ['--port', '0', '--listen', '127.0.0.1',
    '--journal', join(folder, 'diario.sqlite')], folder);
  return { server, base: `http://127.0.0.1:${server.port}`, db };
}

// Starts the hall with its couples in their states. { server, base, dbB, near, setDelayB(minutes) }
export async function hallDay(webBinary, demoBinary, dir) {
  competition(demoBinary, join(dir, 'A'), 2026);
  const dbB = competition(demoBinary, join(dir, 'B'), 2027);
  const server = await startWeb(webBinary, ['--port', '0', '--listen', '127.0.0.1',
    '--journal', join(dir, 'diario.sqlite'),
    '--pista', `A=${join(dir, 'A')}`, '--pista', `B=${join(dir, 'B')}`], dir);
  const base = `http://127.0.0.1:${server.port}`;

  const programa = await json(base, '/pista/B/api/programa');
  const pending = programa.grupos.filter((g) => g.estado === 'pendiente' && g.ronda < 99);
  const onFloor = programa.grupos.find((g) => g.siguiente);
  assert.ok(onFloor && onFloor.ronda < 99, 'a round is on floor B');
  const near = pending[2];
  const before = pending.find((g) => minutesOf(g.hora) - minutesOf(near.hora) >= 30);
  const done = pending[pending.length - 1];
  assert.ok(before && !sameRound(before, done), 'floor B has rounds half an hour apart');
  sqlite(dbB, `INSERT INTO puntuaciones (cod_categoria, fase, repesca, dorsal, juez, baile, puntuacion) ` +
    `VALUES (${done.categoria}, ${done.ronda}, ${done.repesca ? 1 : 0}, 1, 'A', 'W', 1)`);
  for (const [state, g] of [['antes', before], ['cerca', near], ['a_pista', onFloor], ['nada', done]])
    sqlite(dbB, `INSERT INTO dorsales (cod_categoria, fase, repesca, dorsal) VALUES ` +
      `(${g.categoria}, ${g.ronda}, ${g.repesca ? 1 : 0}, ${COUPLES[state]})`);

  // Floor B's delay, once the service shows it (the couples read with it).
  async function setDelayB(minutes) {
    sqlite(dbB, `UPDATE cfg SET valor = '${minutes}' WHERE variable = 'dif_hora'`);
    for (let tries = 0; tries < 100; ++tries) {
      const p = await (await fetch(`${base}/api/pabellon`)).json();
      const b = p.pistas.find((f) => f.nombre === 'B');
      const couple = await fetch(`${base}/api/pareja/${COUPLES.nada}`);
      if (b.retraso === minutes && couple.ok) return;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`floor B never showed a delay of ${minutes}'`);
  }
  await setDelayB(delayPutting(near.hora, 7));
  return { server, base, dbB, near, setDelayB };
}

// Waits until a page of the service has drawn what it shows: the live page's list, the hall's
// floors, a couple's next round, a poster's code.
export async function drawn(page) {
  await page.waitForFunction(() => {
    const p = location.pathname;
    if (p.includes('/cartel')) return document.querySelector('img.qr')?.complete;
    if (p.startsWith('/pareja/')) return /\S/.test(document.querySelector('#estado').textContent);
    if (document.querySelector('#pistas')) return document.querySelectorAll('.pista').length === 2;
    return document.querySelectorAll('#pendientes li').length > 0 &&
      /\d/.test(document.querySelector('#frescura').textContent);
  }, { timeout: 10000, polling: 100 });
}

// Asks "¿Cuándo bailo?" and waits for the answer.
export async function search(page, text) {
  await page.$eval('#consulta', (e) => { e.value = ''; });
  await page.type('#consulta', text);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => {
    const t = document.querySelector('#resultado .titulo')?.textContent;
    return t && !t.endsWith('…');
  }, { timeout: 5000, polling: 50 });
}

// Both days, their services added to `servers` (to be stopped at the end), and the first couple's
// number of the single competition.
export async function bothDays(webBinary, demoBinary, dir, servers) {
  step('a single competition, and a hall of two floors with its couples');
  const single = await singleDay(webBinary, demoBinary, dir);
  servers.push(single.server);
  const hall = await hallDay(webBinary, demoBinary, dir);
  servers.push(hall.server);
  return { single, hall, dorsal: sqlite(single.db, 'SELECT min(dorsal) FROM dorsales') };
}
