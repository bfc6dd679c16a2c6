// The live page in a real browser (the system's headless Chromium): the list and the banner,
// a first score committed by another program showing without a reload, the forecast beside the
// official time (and after the push), the search by couple number kept across a reload, and the outage text when the server goes and its recovery.
//
// node live_page.test.mjs --web path/to/tarvelo-web --demo path/to/tarvelo-demo
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { arg, runTest, sqlite, startWeb, step, stopWeb } from './support.mjs';

const webBinary = arg('web');
const demoBinary = arg('demo');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

const dir = mkdtempSync(join(tmpdir(), 'tarvelo-web-browser-'));
const db = join(dir, 'competicion.db');
let server = null;
let browser = null;

function sql(statement) {
  return sqlite(db, statement);
}

function startServer(port) {
  return startWeb(webBinary, ['--port', String(port), '--listen', '127.0.0.1'], dir);
}

function stopServer() {
  return stopWeb(server);
}

async function api(path) {
  const r = await fetch(`http://127.0.0.1:${server.port}${path}`);
  assert.equal(r.status, 200, `${path} answers 200`);
  return r.json();
}

// The forecast as the page words it: its band, or one time when the band is narrow.
function forecastText(p) {
  const minutes = (t) => Number(t.slice(0, 2)) * 60 + Number(t.slice(3, 5));
  const width = (minutes(p.hasta) - minutes(p.desde) + 1440) % 1440;
  return width <= 4 ? `previsión ${p.hora}` : `previsión ${p.desde}–${p.hasta}`;
}

// A first score for a schedule row, committed by another program (sqlite3).
function scoreFirst(g) {
  sql(`INSERT INTO puntuaciones (cod_categoria, fase, repesca, dorsal, juez, baile, puntuacion) ` +
      `VALUES (${g.categoria}, ${g.ronda}, ${g.repesca ? 1 : 0}, 1, 'A', 'W', 1)`);
}

// Waits until the row (its group at its corrected time) has left the page's pending list.
function leftTheList(page, g) {
  return page.waitForFunction((grupo, hora) =>
    ![...document.querySelectorAll('#pendientes li')].some((li) =>
      li.querySelector('.nombre').textContent === grupo && li.querySelector('.hora').textContent === hora),
    { timeout: 5000, polling: 50 }, g.grupo, g.corregida);
}

// Waits until the pending list shows, beside each group, the forecast the service gives now.
async function forecastsShown(page) {
  let expected = null;
  await page.waitForFunction(async () => {
    const r = await fetch('/api/programa', { cache: 'no-store' });
    const p = await r.json();
    const want = p.grupos.filter((g) => g.estado === 'pendiente').map((g) => g.prevision);
    window.forecastsWanted = want;
    return true;
  }, { timeout: 5000 });
  expected = (await page.evaluate(() => window.forecastsWanted)).map(
    (p) => (p ? forecastText(p) : null));
  await page.waitForFunction((want) => JSON.stringify(
    [...document.querySelectorAll('#pendientes li')].map(
      (li) => li.querySelector('.prevision')?.textContent ?? null)) === JSON.stringify(want),
  { timeout: 5000, polling: 50 }, expected);
  return expected;
}

async function main() {
  step('demo competition and profile');
  // A fixed reference time: a demo built around the current time has almost nothing left to
  // go out late in the evening.
  execFileSync(demoBinary, [db, '--seed', '2026', '--size', 'demo', '--now', '12:00'],
    { stdio: 'ignore' });
  writeFileSync(join(dir, 'Sarmelanto.ini'), `[Sarmelanto]\nDataBase=${db}\n`);
  server = await startServer(0);
  const port = server.port;
  const base = `http://127.0.0.1:${port}/`;

  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--accept-lang=es-ES'], // the Spanish page
  });
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    // Network failures while the server is stopped are expected; nothing else is (a missing
    // file, a script error, anything the content policy blocks).
    if (m.type() === 'error' && !/net::ERR_|WebSocket connection/.test(m.text()))
      problems.push(`console: ${m.text()}`);
  });
  await page.setViewport({ width: 360, height: 740, deviceScaleFactor: 2 });

  step('the list and the banner, as the board words it');
  await page.goto(base, { waitUntil: 'domcontentloaded' });
  await page.waitForSelector('#pendientes li', { timeout: 10000 });
  const estado = await api('/api/estado');
  const programa = await api('/api/programa');
  const pendientes = programa.grupos.filter((g) => g.estado === 'pendiente');
  assert.ok(pendientes.length > 2, 'the demo has groups still to go out');
  assert.equal(await page.$eval('#banner', (e) => e.textContent), estado.banner);
  assert.equal(await page.$eval('#competicion', (e) => e.textContent), programa.competicion);
  const shown = await page.$$eval('#pendientes li .nombre', (es) => es.map((e) => e.textContent));
  assert.deepEqual(shown, pendientes.map((g) => g.grupo), 'every pending group, in order');
  assert.equal(await page.$eval('#pendientes li.siguiente .nombre', (e) => e.textContent),
    pendientes[0].grupo, 'the group going out next is marked');
  assert.equal(await page.$eval('#num-bailados', (e) => e.textContent),
    String(programa.grupos.length - pendientes.length));
  assert.match(await page.$eval('#frescura', (e) => e.textContent),
    /^actualizado a las \d\d:\d\d:\d\d$/);
  const scroll = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(scroll <= 360, `nothing wider than a 360-pixel phone (${scroll})`);

  step('the forecast beside the official time');
  const forecasts = await forecastsShown(page);
  assert.ok(forecasts.every((f) => f !== null), 'every pending group has its forecast');
  assert.ok(forecasts.some((f) => f.includes('–')), 'groups further ahead show their band');

  step('a first score, committed by another program, shows without a reload');
  await page.evaluate(() => { window.sinRecargar = true; });
  const round = pendientes.find((g) => g.ronda < 99);
  const before = Date.now();
  scoreFirst(round);
  await leftTheList(page, round);
  const latency = Date.now() - before;
  console.log(`  shown after ${latency} ms`);
  assert.ok(latency <= 2000, `the change shows within about a second (${latency} ms)`);
  assert.equal(await page.evaluate(() => window.sinRecargar), true, 'the page was not reloaded');
  const pushed = await forecastsShown(page);
  assert.ok(pushed.length < forecasts.length, 'the forecasts follow the push');

  step('a new delay shows in the banner and the corrected times');
  sql(`UPDATE cfg SET valor = '7' WHERE variable = 'dif_hora'`);
  await page.waitForFunction(() => document.querySelector('#banner').textContent ===
    "Retraso de 7' sobre el tarvelo oficial", { timeout: 5000, polling: 50 });
  const after = await api('/api/programa');
  const first = after.grupos.find((g) => g.siguiente);
  assert.equal(await page.$eval('#pendientes li.siguiente .hora', (e) => e.textContent), first.corregida);
  assert.notEqual(first.corregida, first.hora);

  step('a browser that cannot inflate the pushes follows the changes over HTTP');
  const plain = await browser.newPage();
  await plain.evaluateOnNewDocument(() => { delete window.DecompressionStream; });
  await plain.goto(base, { waitUntil: 'domcontentloaded' });
  await plain.waitForSelector('#pendientes li', { timeout: 10000 });
  assert.equal(await plain.evaluate(() => typeof DecompressionStream), 'undefined');
  const next = (await api('/api/programa')).grupos.find((g) => g.estado === 'pendiente' &&
    g.ronda < 99);
  scoreFirst(next);
  await leftTheList(plain, next);
  await plain.close();

  step('"¿Cuándo bailo?" by couple number, kept across a reload');
  const target = after.grupos.find((g) => g.estado === 'pendiente' && g.ronda < 99);
  const dorsal = sql(`SELECT dorsal FROM dorsales WHERE cod_categoria = ${target.categoria} AND ` +
    `fase = ${target.ronda} AND repesca = ${target.repesca ? 1 : 0} ORDER BY dorsal LIMIT 1`);
  assert.match(dorsal, /^\d+$/);
  await page.type('#consulta', dorsal);
  await page.keyboard.press('Enter');
  const answer = async () => {
    await page.waitForFunction((d) => document.querySelector('#resultado .titulo')?.textContent
      .startsWith(`Dorsal ${d}: le queda`), { timeout: 5000 }, dorsal);
    return page.$$eval('#resultado li .nombre', (es) => es.map((e) => e.textContent));
  };
  const found = await answer();
  assert.ok(found.includes(target.grupo), `dorsal ${dorsal} dances in ${target.grupo}`);
  assert.match(await page.$eval('#resultado li .falta', (e) => e.textContent),
    /^(dentro de .*min|ya es la hora)$/);
  assert.match(await page.$eval('#resultado li .prevision', (e) => e.textContent),
    /^previsión \d\d:\d\d(–\d\d:\d\d)?$/, 'the couple sees the forecast of its round');
  await page.reload({ waitUntil: 'domcontentloaded' });
  assert.deepEqual(await answer(), found, 'the number is kept in the phone');

  step('by part of a category name');
  await page.$eval('#consulta', (e) => { e.value = ''; });
  const word = target.grupo.split(' ')[0].toLowerCase();
  await page.type('#consulta', word);
  await page.keyboard.press('Enter');
  await page.waitForFunction((w) => document.querySelector('#resultado .titulo')?.textContent
    .startsWith(`«${w}»`), { timeout: 5000 }, word);
  const byName = await page.$$eval('#resultado li .nombre', (es) => es.map((e) => e.textContent));
  assert.ok(byName.length > 0 && byName.every((g) => g.toLowerCase().includes(word)));

  step('the server stops: the page says since when it has no connection');
  await stopServer();
  await page.waitForSelector('#aviso:not([hidden])', { timeout: 20000 });
  const outage = await page.$eval('#aviso', (e) => e.textContent);
  assert.match(outage, /^sin conexión con la competición desde las \d\d:\d\d$/);
  assert.ok((await page.$$('#pendientes li')).length > 0, 'the last list stays on the page');

  step('the server comes back: the page recovers by itself');
  server = await startServer(port);
  const restarted = Date.now();
  await page.waitForSelector('#aviso[hidden]', { timeout: 30000 });
  console.log(`  recovered ${Date.now() - restarted} ms after the restart`);
  assert.match(await page.$eval('#frescura', (e) => e.textContent), /^actualizado a las /);

  assert.deepEqual(problems, [], 'no script errors and nothing blocked by the content policy');
  console.log('ok');
}

await runTest(main, async () => {
  if (browser) await browser.close().catch(() => {});
  await stopServer();
  rmSync(dir, { recursive: true, force: true });
});
