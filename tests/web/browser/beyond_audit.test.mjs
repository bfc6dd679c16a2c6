// What an automated audit cannot see, in a real browser (the system's headless Chromium):
// - the keyboard alone: every control reached with Tab, in order, its focus shown (2 px or more,
//   3:1 against what lies behind it), and the search, the language switch, the day danced so far
//   and the alerts button worked from the keyboard;
// - text at 200 % on a 320-pixel phone: no page scrolls sideways;
// - reduced motion: nothing animates, and the countdown counts whole minutes;
// - the countdown told to a screen reader at ten and five minutes and "a pista" as they come,
//   anything else at most once a minute, never every second;
// - colour never the only sign: the group on the floor, the next one and an outage are said in
//   words.
//
// node beyond_audit.test.mjs --web path/to/tarvelo-web --demo path/to/tarvelo-demo
//   [--screenshots DIR] [--now HH:MM]   (the pictures of docs/ at 200 % text, on a day built
//                                       around --now)
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { focused, overflow, tabWalk, textSize } from './access.mjs';
import { COUPLES, bothDays, buildAround, delayPutting, drawn, search, shifted } from './access_day.mjs';
import { arg, runTest, step, stopWeb } from './support.mjs';

const webBinary = arg('web');
const demoBinary = arg('demo');
const shots = arg('screenshots', true);
buildAround(arg('now', true));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const catalogues = join(dirname(fileURLToPath(import.meta.url)), '../../../src/web/page/i18n');
const es = JSON.parse(readFileSync(join(catalogues, 'es.json'), 'utf8'));

const dir = mkdtempSync(join(tmpdir(), 'tarvelo-beyond-audit-'));
const servers = [];
let browser = null;

// Moves the focus with Tab (Shift+Tab when `back`) until it is on `name`.
async function tabTo(page, name, back = false) {
  for (let i = 0; i < 60; ++i) {
    if ((await focused(page))?.name === name) return;
    if (back) await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    if (back) await page.keyboard.up('Shift');
  }
  throw new Error(`${name} is never reached with the keyboard`);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
  const { single, hall, dorsal } = await bothDays(webBinary, demoBinary, dir, servers);

  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--accept-lang=es-ES',
      '--autoplay-policy=no-user-gesture-required'],
  });
  const problems = [];
  async function open(base, path, viewport = { width: 390, height: 844 }) {
    const page = await browser.newPage();
    page.on('pageerror', (e) => problems.push(`${path}: page error: ${e.message}`));
    page.on('console', (m) => {
      if (m.type() === 'error' && !/net::ERR_|WebSocket connection|Failed to load resource/.test(m.text()))
        problems.push(`${path}: console: ${m.text()}`);
    });
    await page.setViewport(viewport);
    await page.goto(`${base}${path}`, { waitUntil: 'domcontentloaded' });
    await drawn(page);
    return page;
  }

  // ---- the keyboard alone ---------------------------------------------------------------
  step('the live page with the keyboard alone');
  const live = await open(single.base, '/');
  let stops = (await tabWalk(live, 'live page')).map((s) => s.name);
  const expectedOrder = ['button[es]', 'button[en]', 'button[ca]', 'input#consulta', 'button', 'summary'];
  assert.deepEqual(stops.filter((s) => expectedOrder.includes(s)), expectedOrder,
    `every control of the live page in reading order (${stops.join(', ')})`);
  // The search: Tab to the field, type, Enter.
  await live.evaluate(() => document.activeElement?.blur());
  await tabTo(live, 'input#consulta');
  await live.keyboard.type(dorsal);
  await live.keyboard.press('Enter');
  await live.waitForFunction((d) => document.querySelector('#resultado .titulo')?.textContent
    .startsWith(`Dorsal ${d}`), { timeout: 5000 }, dorsal);
  // The day danced so far: its summary opens with Enter and closes with Space.
  await tabTo(live, 'summary');
  await live.keyboard.press('Enter');
  assert.equal(await live.$eval('#bailados', (e) => e.open), true, 'Enter opens the danced groups');
  await live.keyboard.press('Space');
  assert.equal(await live.$eval('#bailados', (e) => e.open), false, 'Space closes them');
  // The language switch: Shift+Tab back to it, Enter.
  await tabTo(live, 'button[en]', true);
  await live.keyboard.press('Enter');
  await live.waitForFunction(() => document.documentElement.lang === 'en', { timeout: 5000 });
  assert.equal((await focused(live))?.name, 'button[en]', 'the focus stays on the switch');
  await live.keyboard.press('Tab');
  await live.keyboard.press('Enter');
  await live.waitForFunction(() => document.documentElement.lang === 'ca', { timeout: 5000 });
  await live.evaluate(() => tarveloTexts.setLanguage('es'));

  step("the hall and a couple's page with the keyboard alone");
  const hallPage = await open(hall.base, '/');
  stops = (await tabWalk(hallPage, 'hall')).map((s) => s.name);
  for (const s of ['button[es]', 'input#consulta', 'a'])
    assert.ok(stops.includes(s), `the hall's ${s} is reached (${stops.join(', ')})`);
  const couple = await open(hall.base, `/pareja/${COUPLES.antes}`);
  stops = (await tabWalk(couple, "couple's page")).map((s) => s.name);
  for (const s of ['button[ca]', 'button#avisos', 'a'])
    assert.ok(stops.includes(s), `the couple's ${s} is reached (${stops.join(', ')})`);
  await couple.evaluate(() => document.activeElement?.blur());
  await tabTo(couple, 'button#avisos');
  await couple.keyboard.press('Enter');
  await couple.waitForSelector('#avisos-estado:not([hidden])', { timeout: 2000 });
  assert.equal((await focused(couple))?.name, 'p#avisos-estado',
    'the alerts switched on from the keyboard; the focus moves to what they say, not to the top');
  await couple.close();

  // ---- 200 % text on a 320-pixel phone --------------------------------------------------
  step('200 % text on a 320-pixel phone: nothing scrolls sideways');
  const narrow = { width: 320, height: 640 };
  const zoomed = [
    [single.base, '/', (p) => search(p, dorsal), 'live page, a couple found'],
    [single.base, '/cartel', null, 'poster'],
    [hall.base, '/', (p) => search(p, COUPLES.cerca), 'hall, a couple found'],
    [hall.base, '/pista/A/', (p) => search(p, COUPLES.cerca), 'floor A, a couple on floor B'],
    [hall.base, '/cartel', null, "the hall's poster"],
    ...Object.entries(COUPLES).map(([state, n]) => [hall.base, `/pareja/${n}`, null, `couple's page, ${state}`]),
    [hall.base, `/cartel/pareja/${COUPLES.cerca}`, null, "couple's card"],
  ];
  for (const [base, path, then, what] of zoomed) {
    const page = await browser.newPage();
    await page.setViewport(narrow);
    await textSize(page, 200);
    await page.goto(`${base}${path}`, { waitUntil: 'domcontentloaded' });
    await drawn(page);
    if (then) await then(page);
    if (path.startsWith('/')) {
      const bodyFont = await page.evaluate(() => parseFloat(getComputedStyle(document.body).fontSize));
      assert.ok(bodyFont >= 32, `${what}: the text is twice its size (${bodyFont} px)`);
    }
    const o = await overflow(page);
    assert.ok(o.extra <= 0, `${what}: ${o.extra} px wider than the phone (${o.out.join(', ')})`);
    // The pictures in docs/: the top of the page, two phone screens high, its clock going.
    const picture = { width: 320, height: 1280, x: 0, y: 0 };
    if (shots) await page.waitForFunction(() => /\d/.test(document.querySelector('#reloj')?.textContent ?? '0'));
    if (shots && (path === '/' && base === single.base))
      await page.screenshot({ path: join(shots, 'texto-200-directo.png'), clip: picture, captureBeyondViewport: true });
    if (shots && path === `/pareja/${COUPLES.cerca}`)
      await page.screenshot({ path: join(shots, 'texto-200-pareja.png'), clip: picture, captureBeyondViewport: true });
    await page.close();
  }

  // ---- colour never the only sign -------------------------------------------------------
  step('the group on the floor, the next one and an outage are said in words');
  await live.reload({ waitUntil: 'domcontentloaded' });
  await drawn(live);
  assert.equal(await live.$eval('#pendientes li.siguiente .etiqueta', (e) => e.textContent), es.siguiente_en_pista);
  await hallPage.reload({ waitUntil: 'domcontentloaded' });
  await drawn(hallPage);
  for (const card of await hallPage.$$('.pista')) {
    assert.deepEqual(await card.$$eval('.grupo', (rows) => rows.slice(0, 2).map((e) => e.querySelector('.etiqueta')?.textContent)),
      [es.en_pista, es.a_continuacion], 'on the floor, and up next, in words');
  }
  await search(hallPage, hall.near.grupo.split(' ')[0]);
  for (const li of await hallPage.$$('#resultado li.siguiente'))
    assert.equal(await li.$eval('.etiqueta', (e) => e.textContent), es.en_pista, 'a group found on the floor says so');

  // ---- reduced motion, and the countdown told to a screen reader --------------------------
  step('"a pista" calls with a glow; with reduced motion nothing moves and the countdown counts minutes');
  const onFloor = await open(hall.base, `/pareja/${COUPLES.a_pista}`);
  assert.ok((await onFloor.evaluate(() => document.getAnimations().length)) > 0, '"a pista" glows');
  const calm = [];
  for (const [base, path] of [[single.base, '/'], [hall.base, '/'], [hall.base, `/pareja/${COUPLES.a_pista}`],
    [hall.base, `/pareja/${COUPLES.cerca}`]]) {
    const page = await browser.newPage();
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
    await page.goto(`${base}${path}`, { waitUntil: 'domcontentloaded' });
    await drawn(page);
    assert.equal(await page.evaluate(() => document.getAnimations().length), 0, `nothing moves on ${path}`);
    calm.push(page);
  }
  const calmCouple = calm[3];
  const counts = [];
  for (let i = 0; i < 6; ++i) {
    counts.push(await calmCouple.$eval('#cuenta', (e) => e.textContent));
    await sleep(500);
  }
  assert.match(counts[0], /^\d+ min$/, `whole minutes (${counts[0]})`);
  assert.ok(new Set(counts).size <= 2, `the figure changes at most once a minute (${counts.join(', ')})`);

  step('the countdown is no live region; what a screen reader is told, and when');
  // The couple before its round: floor B's delay moves its round half an hour, then nine, then
  // four minutes ahead, then twice by a minute, then past now.
  const before = hall.near;
  await hall.setDelayB(delayPutting(before.hora, 30));
  const told = await open(hall.base, `/pareja/${COUPLES.cerca}`);
  const live_ = await told.evaluate(() => {
    const inLive = (e) => {
      for (let a = e; a; a = a.parentElement) {
        if (['polite', 'assertive'].includes(a.getAttribute('aria-live'))) return true;
        if (['status', 'alert', 'log'].includes(a.getAttribute('role'))) return true;
      }
      return false;
    };
    return { cuenta: inLive(document.querySelector('#cuenta')), estado: inLive(document.querySelector('#estado')),
      anuncio: document.querySelector('#anuncio').getAttribute('role') };
  });
  assert.deepEqual(live_, { cuenta: false, estado: false, anuncio: 'status' });
  await told.evaluate(() => {
    window.dichos = [];
    new MutationObserver(() => window.dichos.push(document.querySelector('#anuncio').textContent))
      .observe(document.querySelector('#anuncio'), { childList: true, characterData: true, subtree: true });
  });
  const said = () => told.evaluate(() => window.dichos.slice());
  const tick0 = await told.$eval('#cuenta', (e) => e.textContent);
  await told.waitForFunction((c) => document.querySelector('#cuenta').textContent !== c, { timeout: 3000 }, tick0);
  await sleep(2000);
  assert.deepEqual(await said(), [], 'the countdown moving every second is not told');

  const waitTold = async (n, pattern) => {
    await told.waitForFunction((k) => window.dichos.length >= k, { timeout: 8000, polling: 50 }, n);
    const all = await said();
    assert.match(all[n - 1], pattern, `told: ${all[n - 1]}`);
  };
  const estadoText = (key, vars) => es[key].replace(/\{(\w+)\}/g, (m, k) => vars[k] ?? m);
  // (A minute of the clock may turn between choosing the delay and the page drawing it.)
  await hall.setDelayB(delayPutting(before.hora, 9));
  await waitTold(1, new RegExp(`^${estadoText('te_toca_en', { min: '(8|9|10)' })}\\. `));
  await hall.setDelayB(delayPutting(before.hora, 4));
  await waitTold(2, new RegExp(`^${estadoText('te_toca_en', { min: '(3|4|5)' })}\\. `));
  // Twice a minute nearer, then back out of the last five minutes: changes, not moments.
  for (const ahead of [3, 2, 8]) {
    const delay = delayPutting(before.hora, ahead);
    await hall.setDelayB(delay);
    await told.waitForFunction((h) => document.querySelector('#rondas li .hora')?.textContent === h,
      { timeout: 8000 }, shifted(before.hora, delay));
  }
  await sleep(1500);
  const sofar = await said();
  assert.equal(sofar.length, 2, `the round moved within the minute: not told again yet (${sofar.join(' | ')})`);
  assert.match(await told.$eval('#estado', (e) => e.textContent),
    new RegExp(`^${estadoText('te_toca_en', { min: '(7|8|9)' })}$`), 'the page itself shows it at once');
  await hall.setDelayB(delayPutting(before.hora, -1));
  await waitTold(3, /^¡A pista! /);

  // ---- the outage, said in words --------------------------------------------------------
  step('an outage is said in words');
  await Promise.all(servers.map(stopWeb));
  await live.waitForSelector('#aviso:not([hidden])', { timeout: 25000 });
  assert.match(await live.$eval('#aviso', (e) => e.textContent), /^sin conexión con la competición desde las \d\d:\d\d$/);
  await hallPage.waitForSelector('#aviso:not([hidden])', { timeout: 25000 });
  assert.equal(await hallPage.$eval('#aviso', (e) => e.textContent), es.sin_conexion_servicio);

  assert.deepEqual(problems, [], 'no script errors, nothing blocked by the content policy');
  console.log('ok');
}

await runTest(main, async () => {
  if (browser) await browser.close().catch(() => {});
  await Promise.all(servers.map(stopWeb));
  rmSync(dir, { recursive: true, force: true });
});
