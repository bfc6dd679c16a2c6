// The report after the event in a real browser (the system's headless Chromium): a day played on
// a demo competition and recorded in a journal, its report opened from the file: no console
// error, nothing loaded, a mark on the delay chart and a bar on the rounds chart for every round
// of the journal, the screenshot a real picture, and the print to A4 whole. Accessible: axe-core's
// WCAG 2.1 A and AA audit finds nothing, each chart is said in words beside it, and every kind
// of mark reads apart from the others in black and white, on paper without background colours.
//
// node report_page.test.mjs --report tarvelo-report --demo tarvelo-demo --day tarvelo-demo-day
//   [--picture FILE]   (also saves the top of the report, down to the rounds chart, for the docs)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { audit, contrast } from './access.mjs';
import { arg, runTest, sqlite, step } from './support.mjs';

const reportBinary = arg('report');
const demoBinary = arg('demo');
const dayBinary = arg('day');
const picturePath = arg('picture', true);
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

const dir = mkdtempSync(join(tmpdir(), 'tarvelo-report-browser-'));
const db = join(dir, 'competicion.db');
const journal = join(dir, 'diario.sqlite');
const html = join(dir, 'informe.html');
let browser = null;

// The PNG's width and height, from its header.
function pngSize(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.toString('latin1', 1, 4), 'PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

async function main() {
  step('a day played on a demo competition, recorded in a journal');
  execFileSync(demoBinary, [db, '--seed', '2026', '--size', 'demo', '--now', '13:00'], { stdio: 'ignore' });
  sqlite(db, "DELETE FROM puntuaciones; UPDATE cfg SET valor = 'S' WHERE variable = 'retraso_auto'");
  execFileSync(dayBinary, [db, journal, '--date', '2026-05-09', '--from', '09:30', '--to', '18:30',
    '--outage', '12:10-12:22', '--restart', '15:00'], { stdio: 'ignore' });
  const rounds = Number(sqlite(journal, 'SELECT COUNT(*) FROM rounds'));
  assert.ok(rounds > 20, `the day finished its rounds (${rounds})`);

  step('the report');
  execFileSync(reportBinary, ['--html', html, journal, '--database', db], { stdio: 'inherit' });

  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run'],
  });
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(`console: ${m.text()}`);
  });
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.setViewport({ width: 1100, height: 900 });
  await page.goto(pathToFileURL(html).href, { waitUntil: 'load' });

  step('the charts: a mark and a bar for every round');
  assert.equal(await page.$$eval('svg.grafico-retraso circle.marca-ronda', (e) => e.length), rounds);
  assert.equal(await page.$$eval('svg.grafico-rondas rect[class^="barra-real"]', (e) => e.length), rounds);
  assert.equal(await page.$$eval('table.rondas tbody tr', (e) => e.length), rounds);
  assert.ok(await page.$$eval('svg.grafico-retraso rect.corte', (e) => e.length) >= 1, 'the outage is marked');
  assert.ok(await page.$$eval('svg.grafico-retraso line.sesion', (e) => e.length) >= 1, 'session starts are marked');
  const update = await page.$eval('pre.sql', (e) => e.textContent);
  assert.match(update, /UPDATE competiciones SET (?:(?:Final|Elim)[A-I] = \d+(?:, )?)+ WHERE codigo = \d+;/);
  assert.equal(await page.$$eval('script', (e) => e.length), 0);
  // Every mark lies inside its chart.
  const outside = await page.$$eval('svg.grafico-retraso', ([svg]) => {
    const box = svg.getBoundingClientRect();
    return [...svg.querySelectorAll('circle.marca-ronda')].filter((c) => {
      const r = c.getBoundingClientRect();
      return r.left < box.left - 1 || r.right > box.right + 1 || r.top < box.top - 1 || r.bottom > box.bottom + 1;
    }).length;
  });
  assert.equal(outside, 0, 'no mark outside the delay chart');

  step('the audit, and each chart said in words');
  await audit(page, 'the report of the day');
  const words = await page.$$eval('figure svg[role=img]', (charts) => charts.map((c) =>
    document.getElementById(c.getAttribute('aria-describedby'))?.textContent ?? null));
  assert.equal(words.length, 2, 'two charts');
  assert.match(words[0], /^El retraso oficial empezó .* \(\d\d:\d\d\) y terminó .*; la base de datos no respondió de 12:1\d a 12:2\d/);
  assert.match(words[1], new RegExp(`^${rounds} rondas, la primera a las \\d\\d:\\d\\d`));
  // A difference says more or less by its sign, not by its colour alone.
  assert.ok(await page.$$eval('td.mas', (e) => e.length > 0 && e.every((td) => td.textContent.startsWith('+'))));
  assert.ok(await page.$$eval('td.menos', (e) => e.every((td) => td.textContent.startsWith('-'))));

  step('in black and white: every kind of mark reads apart from the others');
  await page.emulateMediaType('print');
  // How each kind of mark is painted, as grey sees it: a pattern, a hollow shape, or a shade.
  const painted = await page.evaluate(() => {
    const kinds = ['plan', 'barra-real', 'barra-real perdida', 'barra-real ganada', 'descanso', 'corte'];
    const out = {};
    for (const k of kinds) {
      const e = document.querySelector(`figure svg[role=img] rect[class="${k}"]`) ||
        document.querySelector(`.leyenda rect[class="${k}"]`);
      const st = getComputedStyle(e);
      out[k] = { fill: st.fill, stroke: st.stroke };
    }
    out.legends = [...document.querySelectorAll('.leyenda span')].every((s) => s.querySelector('svg'));
    out.session = getComputedStyle(document.querySelector('line.sesion')).strokeDasharray;
    return out;
  });
  assert.ok(painted.legends, "each legend's sample is drawn, not a background that paper leaves out");
  assert.notEqual(painted.session, 'none', 'a session start is dashed');
  const rgb = (c) => (c.match(/[\d.]+/g) || []).slice(0, 3).map(Number);
  const look = (p) => (p.fill.startsWith('url(') ? 'pattern'
    : p.stroke !== 'none' && contrast(rgb(p.fill), [255, 255, 255]) < 1.1 ? 'hollow' : rgb(p.fill));
  for (const group of [['plan', 'barra-real', 'barra-real perdida', 'barra-real ganada'], ['descanso', 'corte']]) {
    for (let i = 0; i < group.length; ++i) {
      for (let j = i + 1; j < group.length; ++j) {
        const [a, b] = [look(painted[group[i]]), look(painted[group[j]])];
        const apart = typeof a === 'string' || typeof b === 'string' ? a !== b : contrast(a, b) >= 1.8;
        assert.ok(apart, `${group[i]} and ${group[j]} read apart in grey (${JSON.stringify([a, b])})`);
      }
    }
  }
  await page.emulateMediaType('screen');

  step('the screenshot, a picture of the page');
  const shot = join(dir, 'informe.png');
  await page.screenshot({ path: shot, fullPage: true });
  const size = pngSize(shot);
  assert.equal(size.width, 1100);
  assert.ok(size.height > 1500, `the whole page (${size.height} px high)`);
  assert.ok(statSync(shot).size > 60000, 'more than a blank page');

  if (picturePath) {
    const bottom = await page.$eval('svg.grafico-rondas', (e) => e.closest('figure').getBoundingClientRect().bottom);
    await page.screenshot({ path: picturePath, clip: { x: 0, y: 0, width: 1100, height: Math.ceil(bottom) + 8 } });
  }

  step('printed on A4');
  await page.emulateMediaType('print');
  const pdf = await page.pdf({ format: 'A4', printBackground: true });
  const pages = (Buffer.from(pdf).toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
  assert.ok(pages >= 2 && pages <= 12, `a few A4 pages (${pages})`);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  assert.ok(overflow <= 0, 'nothing wider than the page');

  assert.deepEqual(requests.filter((u) => !u.startsWith('file:')), [], 'nothing loaded from elsewhere');
  assert.deepEqual(problems, [], 'no console errors');
  console.log('ok');
}

await runTest(main, async () => {
  if (browser) await browser.close().catch(() => {});
  rmSync(dir, { recursive: true, force: true });
});
