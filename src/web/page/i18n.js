// The pages' texts: one catalogue per language (/i18n/LANG.json), the starting one chosen by
// the server (/i18n/textos.json). Every text a visitor reads comes from here.
//   tarveloTexts.ready            resolved once the catalogue is loaded
//   t(key, vars)                  the text of key, {name} replaced from vars (the key if missing)
//   applyTexts(root)              fills [data-t] (textContent) and [data-t-attr] ("attr:key,...")
//   tarveloTexts.language         "es" | "en" | "ca"
//   tarveloTexts.setLanguage(l)   remembers it (cookie idioma) and applies it without a reload;
//                                 pages hear a `tarvelo-idioma` event on document
'use strict';

(function () {
  const LANGUAGES = ['es', 'en', 'ca'];
  let catalogue = {};

  function t(key, vars) {
    const text = Object.prototype.hasOwnProperty.call(catalogue, key) ? catalogue[key] : key;
    if (!vars) return text;
    return text.replace(/\{(\w+)\}/g, (whole, name) =>
      (Object.prototype.hasOwnProperty.call(vars, name) ? String(vars[name]) : whole));
  }

  function applyTexts(root) {
    const base = root || document;
    const all = (selector) => {
      const found = [...base.querySelectorAll(selector)];
      if (base.matches && base.matches(selector)) found.unshift(base);
      return found;
    };
    for (const e of all('[data-t]')) e.textContent = t(e.getAttribute('data-t'));
    for (const e of all('[data-t-attr]')) {
      for (const pair of e.getAttribute('data-t-attr').split(',')) {
        const [attr, key] = pair.split(':').map((s) => s.trim());
        if (attr && key) e.setAttribute(attr, t(key));
      }
    }
  }

  async function load(url) {
    const r = await fetch(url, { cache: 'no-cache' });
    if (!r.ok) throw new Error(String(r.status));
    const language = (r.headers.get('Content-Language') || '').slice(0, 2);
    return { texts: await r.json(), language };
  }

  const texts = {
    language: 'es',
    ready: null,
    async setLanguage(language) {
      if (!LANGUAGES.includes(language)) return;
      const loaded = await load(`/i18n/${language}.json`);
      catalogue = loaded.texts;
      texts.language = language;
      document.cookie = `idioma=${language}; path=/; max-age=31536000; SameSite=Lax`;
      document.documentElement.lang = language;
      applyTexts(document);
      document.dispatchEvent(new CustomEvent('tarvelo-idioma', { detail: { language } }));
    },
  };
  texts.ready = load('/i18n/textos.json').then((loaded) => {
    catalogue = loaded.texts;
    if (LANGUAGES.includes(loaded.language)) texts.language = loaded.language;
    document.documentElement.lang = texts.language;
  }, () => { /* the keys show: a missing catalogue is seen, not hidden */ });

  window.tarveloTexts = texts;
  window.t = t;
  window.applyTexts = applyTexts;
  // Pages without a script of their own (the printable card) get their texts all the same.
  const applyAll = () => texts.ready.then(() => applyTexts(document));
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', applyAll);
  else applyAll();
})();
