// What the accessibility tests share: axe-core's audit injected into a page (never served by the
// product), 200 % text at 320 px, the keyboard's walk through a page, and a focus that shows.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// The rules of WCAG 2.0 and 2.1 at levels A and AA, every one of them.
export const WCAG_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
// Rules switched off, each with its reason. None is: an entry here needs one.
export const DISABLED_RULES = {};

// Audits the page as it stands; fails naming every violation, each with its first nodes.
export async function audit(page, what) {
  // Evaluated through the DevTools protocol: the pages' content policy allows no inline script,
  // and the audit is no part of them.
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async (tags, disabled) => {
    const rules = Object.fromEntries(Object.keys(disabled).map((r) => [r, { enabled: false }]));
    const result = await window.axe.run(document, { runOnly: { type: 'tag', values: tags }, rules });
    return result.violations.map((v) => ({
      id: v.id, impact: v.impact, help: v.help,
      nodes: v.nodes.slice(0, 3).map((n) => `${n.target.join(' ')}: ${n.failureSummary}`),
    }));
  }, WCAG_TAGS, DISABLED_RULES);
  assert.deepEqual(violations, [], `${what}: WCAG 2.1 A/AA violations\n${JSON.stringify(violations, null, 2)}`);
}

// The browser's text size at `percent` of its default (a phone's "large text", a browser's
// font-size setting): the pages' rem and em grow with it, the viewport does not.
export async function textSize(page, percent) {
  // The session stays open with the page: the setting goes with it.
  const cdp = await page.createCDPSession();
  await cdp.send('Page.setFontSizes', {
    fontSizes: { standard: Math.round(16 * percent / 100), fixed: Math.round(13 * percent / 100) },
  });
}

// How much wider than the viewport the page is, and the elements that stick out (to say which).
export async function overflow(page) {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const extra = document.documentElement.scrollWidth - width;
    if (extra <= 0) return { extra, out: [] };
    // To say which: the innermost elements past the edge, or whose text runs out of their box.
    const wide = [...document.body.querySelectorAll('*')].filter((e) => {
      const r = e.getBoundingClientRect();
      return r.width > 0 && (r.right > width + 0.5 || e.scrollWidth > e.clientWidth + 1);
    });
    const out = wide.filter((e) => !wide.some((o) => o !== e && e.contains(o))).slice(0, 5).map((e) =>
      `${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ''}` +
      `${typeof e.className === 'string' && e.className ? `.${e.className}` : ''} "${(e.textContent || '').slice(0, 30)}"`);
    return { extra, out };
  });
}

// The relative luminance of a CSS colour "rgb(a)(r, g, b[, a])" and the contrast of two.
function luminance(rgb) {
  const [r, g, b] = rgb.map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
export function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// The element that has the focus, as the keyboard sees it: what it is, whether the browser
// matches :focus-visible, and its outline against what lies behind it.
export async function focused(page) {
  return page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return null;
    const parse = (c) => (c.match(/[\d.]+/g) || []).map(Number);
    const style = getComputedStyle(e);
    // The colour behind the element: the first ancestor with an opaque background.
    let behind = [255, 255, 255];
    for (let a = e.parentElement; a; a = a.parentElement) {
      const c = parse(getComputedStyle(a).backgroundColor);
      if (c.length === 3 || (c.length === 4 && c[3] > 0.5)) { behind = c.slice(0, 3); break; }
    }
    const r = e.getBoundingClientRect();
    return {
      name: `${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ''}${e.dataset.idioma ? `[${e.dataset.idioma}]` : ''}`,
      text: (e.textContent || e.value || '').trim().slice(0, 40),
      visible: r.width > 0 && r.height > 0 && style.visibility !== 'hidden',
      focusVisible: e.matches(':focus-visible'),
      outlineStyle: style.outlineStyle,
      outlineWidth: parseFloat(style.outlineWidth),
      outlineColor: parse(style.outlineColor).slice(0, 3),
      behind,
    };
  });
}

// Walks the page with Tab from its top until the focus comes back round (or `limit` steps), and
// checks that every stop is shown: an outline of 2 px or more, 3:1 against what lies behind.
// The stops, in order.
export async function tabWalk(page, what, limit = 60) {
  await page.evaluate(() => { document.activeElement?.blur(); window.scrollTo(0, 0); });
  const stops = [];
  for (let i = 0; i < limit; ++i) {
    await page.keyboard.press('Tab');
    const f = await focused(page);
    if (!f) break; // past the last control, the focus leaves the page
    if (stops.length && stops[0].name === f.name && stops[0].text === f.text) break;
    assert.ok(f.visible, `${what}: the focus is on something seen (${f.name})`);
    assert.ok(f.focusVisible && f.outlineStyle !== 'none' && f.outlineWidth >= 2,
      `${what}: the focus on ${f.name} "${f.text}" shows (${f.outlineStyle} ${f.outlineWidth}px)`);
    const ratio = contrast(f.outlineColor, f.behind);
    assert.ok(ratio >= 3, `${what}: the focus ring of ${f.name} stands out (${ratio.toFixed(2)}:1)`);
    stops.push(f);
  }
  assert.ok(stops.length < limit, `${what}: the keyboard is not trapped`);
  return stops;
}

// Sets the page's language through the cookie the switch sets, for the next load.
export async function chooseLanguage(page, base, language) {
  await page.setCookie({ name: 'idioma', value: language, url: base });
}
