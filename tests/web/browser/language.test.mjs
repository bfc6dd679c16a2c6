// The web pages in the visitor's language, in a real browser (the system's headless Chromium):
// a browser set to British English gets the live page in English from the start, the delay
// banner too; the "ES · EN · CA" switch turns every visible text to Catalan without a reload, a
// new delay is worded in Catalan, the choice survives a reload, and the poster follows it.
//
// node language.test.mjs --web path/to/tarvelo-web --demo path/to/tarvelo-demo
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { arg, runTest, sqlite, startWeb, step } from './support.mjs';

const webBinary = arg('web');
const demoBinary = arg('demo');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const catalogues = join(dirname(fileURLToPath(import.meta.url)), '../../../src/web/page/i18n');
const texts = Object.fromEntries(['es', 'en', 'ca'].map(
  (l) => [l, JSON.parse(readFileSync(join(catalogues, `${l}.json`), 'utf8'))]));

const dir = mkdtempSync(join(tmpdir(), 'tarvelo-web-language-'));
const db = join(dir, 'competicion.db');
let server = null;
let browser = null;

// The fixed words of a text (what is left around its {markers}), those long enough to tell.
function words(text) {
  return text.split(/\{\w+\}/).map((w) => w.trim()).filter((w) => w.length >= 5);
}

// What the visitor sees of the page that belongs to another language: any fixed words of a text
// of `other` that differ from the same text in `language` and show in the rendered page (data
// such as group names aside, which no catalogue word matches).
async function foreignTexts(page, language, other) {
  const shown = await page.evaluate(() => document.body.innerText + '\n' + document.title);
  const found = [];
  for (const [key, text] of Object.entries(texts[other])) {
    const own = words(texts[language][key]);
    for (const w of words(text)) {
      if (!own.includes(w) && shown.includes(w)) found.push(`${key}: ${w}`);
    }
  }
  return found;
}

// The texts of the page that come from the catalogues, as shown.
async function pageTexts(page) {
  return page.evaluate(() => ({
    lang: document.documentElement.lang,
    buscar: document.querySelector('#titulo-buscar').textContent,
    proximos: document.querySelector('#titulo-pendientes').textContent,
    etiqueta: document.querySelector('label[for=consulta]').textContent,
    boton: document.querySelector('#buscar button').textContent,
    bailados: document.querySelector('#bailados summary span').textContent,
    frescura: document.querySelector('#frescura').textContent,
    siguiente: document.querySelector('#pendientes li.siguiente .etiqueta')?.textContent,
    falta: document.querySelector('#pendientes li .falta')?.textContent,
    prevision: document.querySelector('#pendientes li .prevision')?.textContent,
    resultado: document.querySelector('#resultado .titulo')?.textContent,
    reloj: document.querySelector('#reloj').getAttribute('aria-label'),
    historia: document.querySelector('#historia').getAttribute('aria-label'),
    pulsado: document.querySelector('[data-idioma][aria-pressed=true]')?.dataset.idioma,
    banner: document.querySelector('#banner').textContent,
  }));
}

// The delay banner as a page in language `l` words a delay of `minutes`.
function bannerText(l, minutes) {
  const c = texts[l];
  if (minutes === 0) return c.banner_en_hora;
  return (minutes > 0 ? c.banner_retraso : c.banner_adelanto).replace('{min}', String(Math.abs(minutes)));
}

function escaped(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}
// A pattern for a text of the catalogue with anything in place of its markers.
function pattern(text) {
  return new RegExp(`^${text.split(/\{\w+\}/).map(escaped).join('.+')}$`);
}

function expectLanguage(shown, l, dorsal, delay) {
  const c = texts[l];
  assert.equal(shown.lang, l);
  assert.equal(shown.banner, bannerText(l, delay), `the delay banner in ${l}`);
  assert.equal(shown.pulsado, l, 'the switch marks the language');
  assert.equal(shown.buscar, c.cuando_bailo);
  assert.equal(shown.proximos, c.proximos_grupos);
  assert.equal(shown.etiqueta, c.buscar_etiqueta);
  assert.equal(shown.boton, c.buscar);
  assert.equal(shown.bailados, c.ya_bailados);
  assert.equal(shown.reloj, c.hora);
  assert.equal(shown.historia, c.historia_etiqueta);
  assert.match(shown.frescura, pattern(c.actualizado_a_las));
  assert.equal(shown.siguiente, c.siguiente_en_pista);
  assert.ok([pattern(c.ya_es_la_hora), pattern(c.dentro_de_min), pattern(c.dentro_de_h_min)]
    .some((p) => p.test(shown.falta)), `the time left in ${l}: ${shown.falta}`);
  assert.ok([pattern(c.prevision_hora), pattern(c.prevision_banda)].some((p) => p.test(shown.prevision)),
    `the forecast in ${l}: ${shown.prevision}`);
  assert.ok([c.dorsal_una_ronda, c.dorsal_rondas, c.dorsal_sin_rondas].some(
    (t) => pattern(t.replace('{dorsal}', dorsal)).test(shown.resultado)),
  `the search's answer in ${l}: ${shown.resultado}`);
}

async function main() {
  step('demo competition and profile');
  execFileSync(demoBinary, [db, '--seed', '2026', '--size', 'demo', '--now', '12:00'],
    { stdio: 'ignore' });
  writeFileSync(join(dir, 'Sarmelanto.ini'), `[Sarmelanto]\nDataBase=${db}\n`);
  server = await startWeb(webBinary, ['--port', '0', '--listen', '127.0.0.1'], dir);
  const base = `http://127.0.0.1:${server.port}/`;
  const dorsal = sqlite(db, 'SELECT min(dorsal) FROM dorsales');
  assert.match(dorsal, /^\d+$/);
  const api = async (path) => (await fetch(`${base}${path.slice(1)}`)).json();

  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    // A browser in British English. Headless Chromium keeps en-US from --lang (which sets a
    // window's own language) and takes the visitor's languages from --accept-lang.
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--lang=en-GB',
      '--accept-lang=en-GB,en'],
  });
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  await page.setViewport({ width: 360, height: 740, deviceScaleFactor: 2 });

  step('a browser in British English gets the page in English');
  const first = await page.goto(base, { waitUntil: 'domcontentloaded' });
  assert.equal(await page.evaluate(() => navigator.languages[0]), 'en-GB');
  assert.match(first.request().headers()['accept-language'], /^en-GB/);
  assert.equal(first.headers()['content-language'], 'en', 'the server chose English');
  assert.match(await first.text(), new RegExp(escaped(texts.en.cuando_bailo)),
    'in English before any script runs');
  await page.waitForSelector('#pendientes li .prevision', { timeout: 10000 });
  await page.waitForFunction(() => /\d/.test(document.querySelector('#frescura').textContent));
  await page.type('#consulta', dorsal);
  await page.keyboard.press('Enter');
  await page.waitForFunction((t) => document.querySelector('#resultado .titulo')?.textContent
    .startsWith(t), { timeout: 5000 }, texts.en.dorsal_rondas.split('{dorsal}')[0]);
  // The board's banner stays its Spanish text, whatever the visitor's language (asked once the
  // page shows the day: the service has read it).
  const estado = await api('/api/estado');
  assert.equal(estado.banner, bannerText('es', estado.retraso));
  const delay = estado.retraso;
  expectLanguage(await pageTexts(page), 'en', dorsal, delay);
  assert.deepEqual(await foreignTexts(page, 'en', 'es'), [], 'no Spanish text shows');

  step('the switch turns every visible text to Catalan, without a reload');
  await page.evaluate(() => { window.sinRecargar = true; });
  await page.click('[data-idioma=ca]');
  await page.waitForFunction(() => document.documentElement.lang === 'ca', { timeout: 5000 });
  await page.waitForFunction((t) => document.querySelector('#titulo-buscar').textContent === t,
    { timeout: 5000 }, texts.ca.cuando_bailo);
  expectLanguage(await pageTexts(page), 'ca', dorsal, delay);
  assert.deepEqual(await foreignTexts(page, 'ca', 'en'), [], 'no English text is left');
  assert.deepEqual(await foreignTexts(page, 'ca', 'es'), [], 'no Spanish text shows');
  assert.equal(await page.evaluate(() => window.sinRecargar), true, 'the page was not reloaded');
  assert.match(await page.title(), new RegExp(`${escaped(texts.ca.titulo_con_competicion
    .split('{competicion}')[1])}$`));
  const cookie = (await page.cookies()).find((c) => c.name === 'idioma');
  assert.equal(cookie?.value, 'ca', 'the choice is kept in the cookie idioma');
  assert.ok(cookie.expires * 1000 > Date.now() + 300 * 86400 * 1000, 'for about a year');

  step('a delay ahead of the schedule, worded in Catalan; the board and the API keep theirs');
  sqlite(db, `UPDATE cfg SET valor = '-3' WHERE variable = 'dif_hora'`);
  await page.waitForFunction((t) => document.querySelector('#banner').textContent === t,
    { timeout: 5000, polling: 50 }, bannerText('ca', -3));
  const ahead = await api('/api/programa');
  assert.equal(ahead.retraso, -3);
  assert.equal(ahead.banner, "Adelanto de 3' sobre el tarvelo oficial");
  assert.equal((await api('/api/estado')).banner, ahead.banner);
  assert.deepEqual(await foreignTexts(page, 'ca', 'es'), [], 'no Spanish text shows');

  step('the choice survives a reload');
  const again = await page.reload({ waitUntil: 'domcontentloaded' });
  assert.equal(again.headers()['content-language'], 'ca');
  await page.waitForSelector('#pendientes li .prevision', { timeout: 10000 });
  await page.waitForFunction(() => /\d/.test(document.querySelector('#frescura').textContent));
  await page.waitForFunction((t) => document.querySelector('#resultado .titulo')?.textContent
    .startsWith(t), { timeout: 5000 }, texts.ca.dorsal_rondas.split('{dorsal}')[0]);
  expectLanguage(await pageTexts(page), 'ca', dorsal, -3);
  assert.deepEqual(await foreignTexts(page, 'ca', 'en'), []);

  step('the poster follows the choice');
  await page.goto(`${base}cartel`, { waitUntil: 'load' });
  assert.equal(await page.$eval('.pregunta', (e) => e.textContent), texts.ca.cuando_bailo);
  assert.equal(await page.$eval('.nota', (e) => e.textContent), texts.ca.cartel_nota);
  assert.equal(await page.$eval('html', (e) => e.lang), 'ca');
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('[data-idioma=es]')]);
  assert.equal(await page.$eval('.pregunta', (e) => e.textContent), texts.es.cuando_bailo);
  assert.deepEqual(await foreignTexts(page, 'es', 'ca'), []);

  assert.deepEqual(problems, [], 'no script errors, nothing blocked by the content policy');
}

await runTest(main, async () => {
  if (browser) await browser.close().catch(() => {});
  if (server && server.child.exitCode === null) server.child.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
});
