// The delay drawn live on the page, from the service's own journal of the day: a morning played
// on the demo is recorded in a journal of today, tarvelo-web started with --journal on it goes on
// in the same day, the page on a 360-pixel phone shows a strip under the banner with a point per
// finished round, and a real first score given to the competition database afterwards (the
// service sees the round leave the list and records it) appears without a reload.
//
// node history_chart.test.mjs --web tarvelo-web --demo tarvelo-demo --day tarvelo-demo-day
//   [--picture FILE]   (also saves the phone's screen at the end, for the docs)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { arg, runTest, sqlite, startWeb, step } from './support.mjs';

const webBinary = arg('web');
const demoBinary = arg('demo');
const dayBinary = arg('day');
const picturePath = arg('picture', true);
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

const dir = mkdtempSync(join(tmpdir(), 'tarvelo-history-browser-'));
const db = join(dir, 'competicion.db');
const journal = join(dir, 'diario.sqlite');
let server = null;
let browser = null;

function startServer() {
  return startWeb(webBinary, ['--port', '0', '--listen', '127.0.0.1', '--journal', journal], dir);
}

async function main() {
  step('half a day played on the demo, recorded in a journal');
  execFileSync(demoBinary, [db, '--seed', '2026', '--size', 'demo', '--now', '13:00'], { stdio: 'ignore' });
  sqlite(db, 'DELETE FROM puntuaciones');
  // Today's date: the service goes on in the journal's day rather than opening a new one.
  const now = new Date();
  const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
  execFileSync(dayBinary, [db, journal, '--date', today, '--from', '09:30', '--to', '12:30',
    '--outage', '11:10-11:20'], { stdio: 'ignore' });
  const rounds = Number(sqlite(journal, 'SELECT COUNT(*) FROM rounds'));
  assert.ok(rounds >= 5, `rounds in the journal (${rounds})`);
  writeFileSync(join(dir, 'Sarmelanto.ini'), `[Sarmelanto]\nDataBase=${db}\n`);
  server = await startServer();
  const base = `http://127.0.0.1:${server.port}/`;

  step('/api/historia, with its tag');
  // 503 until the service has read its journal once, a moment after it started.
  let first = await fetch(`${base}api/historia`);
  for (let tries = 0; first.status === 503 && tries < 50; ++tries) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    first = await fetch(`${base}api/historia`);
  }
  assert.equal(first.status, 200);
  const etag = first.headers.get('etag');
  assert.ok(etag);
  assert.equal((await first.json()).rondas.length, rounds);
  const again = await fetch(`${base}api/historia`, { headers: { 'If-None-Match': etag } });
  assert.equal(again.status, 304);

  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--accept-lang=es-ES'], // the Spanish page
  });
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  await page.setViewport({ width: 360, height: 740, deviceScaleFactor: 2 });
  await page.goto(base, { waitUntil: 'load' });

  step('the strip under the banner, a point per round');
  await page.waitForFunction((n) => document.querySelectorAll('#historia circle.punto').length === n,
    { timeout: 10000 }, rounds);
  const box = await page.$eval('#historia', (e) => {
    const r = e.getBoundingClientRect();
    const banner = document.getElementById('banner').getBoundingClientRect();
    const list = document.getElementById('pendientes').getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, height: r.height, bannerBottom: banner.bottom, listTop: list.top };
  });
  assert.ok(box.left >= 0 && box.right <= 360, `inside the phone's width (${box.left}–${box.right})`);
  assert.ok(box.height > 30 && box.height <= 80, `a strip, not a chart that pushes the list away (${box.height} px)`);
  assert.ok(box.top >= box.bannerBottom - 1 && box.top < box.listTop, 'under the banner, above the list');
  assert.ok(await page.$$eval('#historia rect.corte', (e) => e.length) >= 1, 'the outage is marked');
  // Said in words too, as the chart's description.
  const cdp = await page.createCDPSession();
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const chart = nodes.find((n) => n.role?.value === 'image' && n.name?.value === 'El retraso a lo largo del día');
  assert.match(chart?.description?.value ?? '', /^De \d\d:\d\d a \d\d:\d\d, entre -?\d+' y -?\d+'; ahora -?\d+'\.$/,
    'the strip described in words');
  await cdp.detach();
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  assert.ok(overflow <= 0, 'no sideways scroll on the phone');

  step('a first score given now appears without a reload');
  const marker = await page.evaluate(() => { window.sinRecargar = true; return true; });
  assert.ok(marker);
  sqlite(db, `INSERT INTO puntuaciones (cod_categoria, fase, repesca, dorsal, juez, baile, puntuacion)
    SELECT cod_categoria, numfase, repesca, 1, 'A', 'W', 1 FROM tarvelo t WHERE numfase < 99 AND NOT EXISTS
      (SELECT 1 FROM puntuaciones p WHERE p.cod_categoria = t.cod_categoria AND p.fase = t.numfase
       AND p.repesca = t.repesca) ORDER BY hora LIMIT 1;`);
  await page.waitForFunction((n) => document.querySelectorAll('#historia circle.punto').length === n,
    { timeout: 10000 }, rounds + 1);
  assert.equal(await page.evaluate(() => window.sinRecargar), true, 'the same page, not reloaded');
  if (picturePath) await page.screenshot({ path: picturePath });

  assert.deepEqual(problems, [], 'no script errors and nothing blocked by the content policy');
  console.log('ok');
}

await runTest(main, async () => {
  if (browser) await browser.close().catch(() => {});
  if (server && server.child.exitCode === null) {
    server.child.removeAllListeners('exit');
    server.child.kill('SIGTERM');
  }
  rmSync(dir, { recursive: true, force: true });
});
