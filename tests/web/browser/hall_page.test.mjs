// The hall in a real browser (the system's headless Chromium): two floors side by side, a first
// score on one floor pushed to the hall page without a reload, the search on every floor, and a
// couple's own page with its rounds on both floors, a countdown that moves, the alerts switched
// on with a tap, and a score that takes its round off the page; all on a 360 × 740 phone without
// a horizontal scroll.
//
// node hall_page.test.mjs --web path/to/tarvelo-web --demo path/to/tarvelo-demo
//   [--now HH:MM] [--screenshots DIR]
// (the pictures in docs/ come from a run with --now at the time of the run, so that the
// forecasts beside the couple's rounds are the day's own)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { arg, runTest, sqlite, startWeb, step } from './support.mjs';

const webBinary = arg('web');
const demoBinary = arg('demo');
const shots = arg('screenshots', true);
// The demo is built around this time; by default a fixed one (around the time the test runs, a
// late evening would leave nothing to go out).
const demoNow = arg('now', true) || '12:00';
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

const dir = mkdtempSync(join(tmpdir(), 'tarvelo-hall-browser-'));
const floors = { A: 2026, B: 2027 };
let server = null;
let browser = null;

const dbOf = (name) => join(dir, name, 'competicion.db');

async function api(path) {
  const r = await fetch(`http://127.0.0.1:${server.port}${path}`);
  assert.equal(r.status, 200, `${path} answers 200`);
  return r.json();
}

function pendingOf(programa) {
  return programa.grupos.filter((g) => g.estado === 'pendiente');
}

function score(name, g) {
  sqlite(dbOf(name), `INSERT INTO puntuaciones (cod_categoria, fase, repesca, dorsal, juez, baile, puntuacion) ` +
    `VALUES (${g.categoria}, ${g.ronda}, ${g.repesca ? 1 : 0}, 1, 'A', 'W', 1)`);
}

// Asks "¿Cuándo bailo?" for the couple number and waits for its two rounds.
async function searchTwoRounds(page, dorsal) {
  await page.$eval('#consulta', (e) => { e.value = ''; });
  await page.type('#consulta', dorsal);
  await page.keyboard.press('Enter');
  await page.waitForFunction((d) => document.querySelector('#resultado .titulo')?.textContent === `Dorsal ${d}: le quedan 2 rondas`,
    { timeout: 5000 }, dorsal);
}

async function noHorizontalScroll(page, what) {
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 360, `${what}: nothing wider than a 360-pixel phone (${width})`);
}

async function main() {
  step('two demo competitions, one per floor');
  for (const [name, seed] of Object.entries(floors)) {
    mkdirSync(join(dir, name));
    execFileSync(demoBinary, [dbOf(name), '--seed', String(seed), '--size', 'demo', '--now', demoNow],
      { stdio: 'ignore' });
    writeFileSync(join(dir, name, 'Sarmelanto.ini'), `[Sarmelanto]\nDataBase=${dbOf(name)}\n`);
  }
  server = await startWeb(webBinary, ['--port', '0', '--listen', '127.0.0.1',
    '--journal', join(dir, 'diario.sqlite'), '--pista', `A=${join(dir, 'A')}`, '--pista', `B=${join(dir, 'B')}`], dir);
  const base = `http://127.0.0.1:${server.port}`;

  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    // The Spanish pages first (the visitor's language is chosen from its browser).
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--autoplay-policy=no-user-gesture-required',
      '--accept-lang=es-ES'],
  });
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error' && !/net::ERR_|WebSocket connection/.test(m.text()))
      problems.push(`console: ${m.text()}`);
  });
  await page.setViewport({ width: 360, height: 740, deviceScaleFactor: 2 });

  step('the hall page: every floor with its banner, the group on the floor and the next two');
  await page.goto(`${base}/`, { waitUntil: 'domcontentloaded' });
  await page.waitForFunction(() => document.querySelectorAll('.pista').length === 2
    && document.querySelector('.pista-frescura')?.textContent, { timeout: 10000 });
  const hall = await api('/api/pabellon');
  for (const p of hall.pistas) {
    const card = await page.$(`.pista[data-pista="${p.nombre}"]`);
    assert.ok(card, `floor ${p.nombre} is shown`);
    assert.equal(await card.$eval('.banner', (e) => e.textContent), p.banner);
    const names = await card.$$eval('.grupo .nombre', (es) => es.map((e) => e.textContent));
    assert.deepEqual(names, [p.en_pista.grupo, ...p.siguientes.map((g) => g.grupo)]);
    assert.equal(await card.$eval('h3 a', (e) => e.getAttribute('href')), `/pista/${p.nombre}/`);
    assert.match(await card.$eval('.pista-frescura', (e) => e.textContent), /^actualizado a las \d\d:\d\d:\d\d$/);
  }
  assert.equal(await page.$eval('h1', (e) => e.textContent), 'Horario del pabellón');
  await noHorizontalScroll(page, 'the hall');
  if (shots) {
    await page.screenshot({ path: join(shots, 'pabellon.png'), fullPage: true });
    // A screen across the hall: the floors side by side.
    await page.setViewport({ width: 1280, height: 800 });
    await page.waitForFunction(() => {
      const cards = [...document.querySelectorAll('.pista')];
      return cards.length === 2 && cards[0].getBoundingClientRect().top === cards[1].getBoundingClientRect().top;
    }, { timeout: 2000 });
    await page.screenshot({ path: join(shots, 'pabellon-ancho.png') });
    await page.setViewport({ width: 360, height: 740, deviceScaleFactor: 2 });
  }

  step('a first score on floor B shows on the hall page without a reload');
  await page.evaluate(() => { window.sinRecargar = true; });
  const onB = hall.pistas.find((p) => p.nombre === 'B').en_pista;
  score('B', onB);
  await page.waitForFunction((grupo) =>
    document.querySelector('.pista[data-pista="B"] .grupo.siguiente .nombre')?.textContent !== grupo,
  { timeout: 5000, polling: 50 }, onB.grupo);
  assert.equal(await page.evaluate(() => window.sinRecargar), true, 'the page was not reloaded');
  const afterB = (await api('/api/pabellon')).pistas.find((p) => p.nombre === 'B');
  assert.equal(await page.$eval('.pista[data-pista="B"] .grupo.siguiente .nombre', (e) => e.textContent),
    afterB.en_pista.grupo);

  step('"¿Cuándo bailo?" by category looks on every floor');
  const programas = { A: await api('/pista/A/api/programa'), B: await api('/pista/B/api/programa') };
  const word = pendingOf(programas.A).find((g) => g.ronda < 99).grupo.split(' ')[0];
  const expected = Object.entries(programas).flatMap(([name, p]) =>
    pendingOf(p).filter((g) => g.grupo.toLowerCase().includes(word.toLowerCase())).map(() => `Pista ${name}`));
  await page.type('#consulta', word);
  await page.keyboard.press('Enter');
  await page.waitForFunction((w) => document.querySelector('#resultado .titulo')?.textContent.startsWith(`«${w}»`),
    { timeout: 5000 }, word);
  const floorsShown = await page.$$eval('#resultado .pista-de', (es) => es.map((e) => e.textContent));
  assert.deepEqual([...floorsShown].sort(), [...expected].sort(), 'each group with its floor');

  step('a couple dancing on both floors');
  // Minutes from now to a "hh:mm", within twelve hours either way.
  const minutesUntil = (hora) => {
    const d = new Date();
    let m = Number(hora.slice(0, 2)) * 60 + Number(hora.slice(3, 5)) - (d.getHours() * 60 + d.getMinutes());
    if (m < -720) m += 1440;
    if (m > 720) m -= 1440;
    return m;
  };
  const rounds = (p) => pendingOf(p).filter((g) => g.ronda < 99);
  let roundA = rounds(programas.A).filter((g) => minutesUntil(g.corregida) >= 20)[1];
  let roundB = rounds(await api('/pista/B/api/programa')).filter((g) => minutesUntil(g.corregida) >= 15)[0];
  if (!roundA || !roundB || roundB.corregida >= roundA.corregida) {
    // The demo's day is not the clock's: two rounds are put half an hour or so ahead of it, B's
    // first, so that the countdown has time to count and the floors' order is not the rounds'.
    const inMinutes = (m) => {
      const d = new Date(Date.now() + m * 60000);
      return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
    };
    roundA = rounds(programas.A)[1];
    roundB = rounds(await api('/pista/B/api/programa'))[0];
    for (const [name, g, m] of [['A', roundA, 45], ['B', roundB, 30]])
      sqlite(dbOf(name), `UPDATE tarvelo SET hora = '${inMinutes(m)}' WHERE cod_categoria = ${g.categoria} ` +
        `AND numfase = ${g.ronda} AND repesca = ${g.repesca ? 1 : 0}`);
  }
  const dorsal = '4321';
  for (const [name, g] of [['A', roundA], ['B', roundB]])
    sqlite(dbOf(name), `INSERT INTO dorsales (cod_categoria, fase, repesca, dorsal) ` +
      `VALUES (${g.categoria}, ${g.ronda}, ${g.repesca ? 1 : 0}, ${dorsal})`);
  // The service reads both floors again after the commits (a moment, longer on a slow build):
  // the search is made once it knows the couple on both.
  for (let tries = 0; tries < 100; ++tries) {
    const r = await fetch(`${base}/api/pareja/${dorsal}`);
    if (r.ok && (await r.json()).rondas?.length === 2) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await searchTwoRounds(page, dorsal);
  const couple = await api(`/api/pareja/${dorsal}`);
  assert.deepEqual(couple.rondas.map((r) => r.pista), ['B', 'A'], 'in time order, not floor order');
  assert.deepEqual(await page.$$eval('#resultado .pista-de', (es) => es.map((e) => e.textContent)),
    couple.rondas.map((r) => `Pista ${r.pista}`), 'in the order of their corrected times');

  step('"¿Cuándo bailo?" on a floor\'s page inside the hall looks on every floor, and leads back to the hall');
  await page.goto(`${base}/pista/A/`, { waitUntil: 'domcontentloaded' });
  await page.waitForSelector('#al-pabellon:not([hidden]) a[href="/"]', { timeout: 5000 });
  await searchTwoRounds(page, dorsal);
  assert.deepEqual(await page.$$eval('#resultado .otras-pistas .nombre', (es) => es.map((e) => e.textContent)),
    [roundB.grupo], "floor B's round, beside floor A's own");
  assert.deepEqual(await page.$$eval('#resultado .otras-pistas .pista-de', (es) => es.map((e) => e.getAttribute('href'))),
    ['/pista/B/']);
  assert.equal(await page.$eval('#resultado .ver-pareja', (e) => e.getAttribute('href')), `/pareja/${dorsal}`);

  step("the couple's own page: its rounds, a countdown that moves, the alerts on a tap");
  await page.goto(`${base}/pareja/${dorsal}`, { waitUntil: 'domcontentloaded' });
  await page.waitForFunction(() => document.querySelectorAll('#rondas li').length === 2, { timeout: 10000 });
  assert.deepEqual(await page.$$eval('#rondas li .nombre', (es) => es.map((e) => e.textContent)),
    couple.rondas.map((r) => r.grupo));
  assert.equal(await page.$eval('link[rel="manifest"]', (e) => e.getAttribute('href')),
    `/pareja/${dorsal}/manifest.webmanifest`);
  const first = await page.$eval('#cuenta', (e) => e.textContent);
  assert.match(first, /^(\d+:)?\d\d:\d\d$/);
  await page.waitForFunction((f) => document.querySelector('#cuenta').textContent !== f,
    { timeout: 3000, polling: 100 }, first);
  assert.match(await page.$eval('#estado', (e) => e.textContent), /^(Te toca (a las|en) .*|¡A pista!)$/);
  assert.match(await page.$eval('#donde', (e) => e.textContent), /^Pista [AB]$/);
  await page.click('#avisos');
  await page.waitForSelector('#avisos-estado:not([hidden])', { timeout: 2000 });
  await noHorizontalScroll(page, "the couple's page");
  if (shots) await page.screenshot({ path: join(shots, 'pareja.png'), fullPage: true });

  step("a score on the couple's next round takes it off the page, without a reload");
  await page.evaluate(() => { window.sinRecargar = true; });
  const next = couple.rondas.find((r) => r.estado === 'pendiente');
  score(next.pista, next);
  await page.waitForFunction(() => document.querySelectorAll('#rondas li').length === 1,
    { timeout: 5000, polling: 50 });
  assert.equal(await page.evaluate(() => window.sinRecargar), true, 'the page was not reloaded');

  step("the network back: the couple's page asks the open socket and the service again at once");
  // After a sleep the socket may be dead without having said so: the page asks it for the state
  // ('?', answered with a beat) and asks for its rounds, without waiting for the next push.
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  const asked = new Promise((resolve) => cdp.on('Network.webSocketFrameSent',
    (e) => { if (e.response.payloadData === '?') resolve(); }));
  const fetched = page.waitForRequest((r) => r.url() === `${base}/api/pareja/${dorsal}`, { timeout: 5000 });
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await Promise.all([fetched, Promise.race([asked, new Promise((resolve, reject) =>
    setTimeout(() => reject(new Error("no '?' on the socket")), 5000))])]);
  await cdp.detach();

  step('the printable card');
  const card = await fetch(`${base}/cartel/pareja/${dorsal}`);
  assert.equal(card.status, 200);
  await page.goto(`${base}/cartel/pareja/${dorsal}`, { waitUntil: 'networkidle0' });
  assert.equal(await page.$eval('.pregunta', (e) => e.textContent), '¿Cuándo bailo?');
  assert.equal(await page.$eval('img.qr', (e) => e.naturalWidth > 0), true, 'the QR code is drawn');

  step('the switch ES · EN · CA on the card, the couple\'s page and the hall page');
  await Promise.all([page.waitForNavigation({ waitUntil: 'networkidle0' }), page.click('[data-idioma=en]')]);
  assert.equal(await page.$eval('.pregunta', (e) => e.textContent), 'When do I dance?');
  assert.equal(await page.$eval('html', (e) => e.lang), 'en');
  await page.goto(`${base}/pareja/${dorsal}`, { waitUntil: 'domcontentloaded' });
  await page.waitForFunction(() => document.querySelectorAll('#rondas li').length === 1, { timeout: 10000 });
  assert.equal(await page.$eval('#titulo-rondas', (e) => e.textContent), 'Your rounds', 'the choice is kept');
  assert.match(await page.$eval('#donde', (e) => e.textContent), /^Floor [AB]$/);
  await page.evaluate(() => { window.sinRecargar = true; });
  await page.click('[data-idioma=ca]');
  await page.waitForFunction(() => document.documentElement.lang === 'ca'
    && document.querySelector('#titulo-rondas').textContent === 'Les teves rondes', { timeout: 5000 });
  assert.match(await page.$eval('#donde', (e) => e.textContent), /^Pista [AB]$/);
  assert.equal(await page.evaluate(() => window.sinRecargar), true, 'the page was not reloaded');
  const manifest = await (await fetch(`${base}/pareja/${dorsal}/manifest.webmanifest`,
    { headers: { Cookie: 'idioma=en' } })).json();
  assert.equal(manifest.name, `Number ${dorsal}`);
  await page.goto(`${base}/`, { waitUntil: 'domcontentloaded' });
  await page.waitForFunction(() => document.querySelectorAll('.pista').length === 2, { timeout: 10000 });
  assert.equal(await page.$eval('h1', (e) => e.textContent), 'Horari del pavelló');
  assert.equal(await page.$eval('[data-idioma][aria-pressed=true]', (e) => e.dataset.idioma), 'ca');

  assert.deepEqual(problems, [], 'no script errors and nothing blocked by the content policy');
  console.log('ok');
}

await runTest(main, async () => {
  if (browser) await browser.close().catch(() => {});
  if (server && server.child.exitCode === null) server.child.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
});
