// The guard: axe-core's audit (WCAG 2.0 and 2.1, levels A and AA) on every page and state a
// visitor can reach, in Spanish, English and Catalan, on a 390-pixel phone: the live page with
// the day danced so far open and a search answered, its poster; the hall, with a search, and
// its posters; a floor's page in the hall, with a search; a couple's page before its round, near
// it, on the floor and with nothing left, and its card; and the live page, the hall and a
// couple's page once the connection is lost. Any violation fails. (The report of the day is
// audited by report_page.test.mjs.)
//
// node audit.test.mjs --web path/to/tarvelo-web --demo path/to/tarvelo-demo
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { audit, chooseLanguage } from './access.mjs';
import { COUPLES, bothDays, drawn, search } from './access_day.mjs';
import { arg, runTest, step, stopWeb } from './support.mjs';

const webBinary = arg('web');
const demoBinary = arg('demo');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const LANGUAGES = ['es', 'en', 'ca'];

const dir = mkdtempSync(join(tmpdir(), 'tarvelo-audit-'));
const servers = [];
let browser = null;

async function main() {
  const { single, hall, dorsal } = await bothDays(webBinary, demoBinary, dir, servers);

  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run'],
  });
  const problems = [];
  async function open(base, language, path) {
    const page = await browser.newPage();
    page.on('pageerror', (e) => problems.push(`${path}: page error: ${e.message}`));
    page.on('console', (m) => {
      if (m.type() === 'error' && !/net::ERR_|WebSocket connection|Failed to load resource/.test(m.text()))
        problems.push(`${path}: console: ${m.text()}`);
    });
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1 });
    await chooseLanguage(page, base, language);
    await page.goto(`${base}${path}`, { waitUntil: 'domcontentloaded' });
    await drawn(page);
    assert.equal(await page.evaluate(() => document.documentElement.lang), language);
    return page;
  }

  const lost = [];
  for (const l of LANGUAGES) {
    step(`${l}: the live page, the day danced so far, a search, the poster`);
    const live = await open(single.base, l, '/');
    await audit(live, `${l} live page`);
    await live.click('#bailados summary');
    await search(live, dorsal);
    await audit(live, `${l} live page, danced groups open and a couple's rounds found`);
    await search(live, 'zzz');
    await audit(live, `${l} live page, a search that finds nothing`);
    lost.push([live, `${l} live page`]);
    const poster = await open(single.base, l, '/cartel');
    await audit(poster, `${l} poster`);
    await poster.close();

    step(`${l}: the hall, a floor's page, their searches, the hall's poster`);
    const hallPage = await open(hall.base, l, '/');
    await audit(hallPage, `${l} hall`);
    await search(hallPage, COUPLES.cerca);
    await audit(hallPage, `${l} hall, a couple found on its floor`);
    await search(hallPage, hall.near.grupo.split(' ')[0]);
    await audit(hallPage, `${l} hall, a category found on every floor`);
    lost.push([hallPage, `${l} hall`]);
    const floor = await open(hall.base, l, '/pista/A/');
    await search(floor, COUPLES.cerca);
    assert.ok(await floor.$('#resultado .otras-pistas li'), 'the round on the other floor is shown');
    await audit(floor, `${l} floor A in the hall, a couple dancing on floor B`);
    await floor.close();
    for (const [path, what] of [['/cartel', "the hall's poster"], ['/pista/B/cartel', "floor B's poster"]]) {
      const hallPoster = await open(hall.base, l, path);
      await audit(hallPoster, `${l} ${what}`);
      await hallPoster.close();
    }

    step(`${l}: a couple's page before its round, near it, on the floor, with nothing left; its card`);
    for (const [state, number] of Object.entries(COUPLES)) {
      const couple = await open(hall.base, l, `/pareja/${number}`);
      const shown = await couple.$eval('#proxima', (e) => e.className);
      const expected = { antes: 'proxima lejos', cerca: 'proxima cerca', a_pista: 'proxima a_pista', nada: 'proxima' }[state];
      assert.equal(shown, expected, `couple ${number} is in its state`);
      await audit(couple, `${l} couple's page, ${state}`);
      if (state === 'cerca') lost.push([couple, `${l} couple's page`]);
      else await couple.close();
    }
    const card = await open(hall.base, l, `/cartel/pareja/${COUPLES.cerca}`);
    await audit(card, `${l} couple's card`);
    await card.close();
  }

  step('the connection lost: the live page, the hall and a couple\'s page in every language');
  await Promise.all(servers.map(stopWeb));
  for (const [page, what] of lost) {
    await page.waitForSelector('#aviso:not([hidden])', { timeout: 25000 });
    await audit(page, `${what}, the connection lost`);
  }

  assert.deepEqual(problems, [], 'no script errors, nothing blocked by the content policy');
  console.log('ok');
}

await runTest(main, async () => {
  if (browser) await browser.close().catch(() => {});
  await Promise.all(servers.map(stopWeb));
  rmSync(dir, { recursive: true, force: true });
});
