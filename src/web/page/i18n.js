// The pages' texts in the visitor's language: every text a visitor reads is in the catalogues
// (/i18n/LANG.json); the server chose the first language (the `idioma` cookie, else the
// browser's Accept-Language, else Spanish) and serves it at /i18n/textos.json. Loaded before
// each page's own script:
//   tarveloTexts.ready        resolved once the chosen catalogue is in (even if it is not);
//   t(key, vars)              the text of key, {name} markers from vars (the key when missing);
//   applyTexts(root)          fills data-t="key" (text) and data-t-attr="attr:key,..." below root;
//   tarveloTexts.banner(retraso, texto)
//                             the delay banner in the visitor's language, from the delay the
//                             service gives beside the board's text (`retraso`, minutes; in
//                             Spanish exactly the board's words); the board's `texto` when the
//                             service gives no number;
//   tarveloTexts.language     'es' | 'en' | 'ca';
//   tarveloTexts.setLanguage  remembers the choice (cookie idioma, a year), applies it without a
//                             reload, and tells the page with a `tarvelo-idioma` event on document.
// Every element with data-idioma="LANG" is a switch to that language (the "ES · EN · CA" of
// each page's header); the current one is pressed.
'use strict';

(function () {
  const IDIOMAS = ['es', 'en', 'ca'];
  let textos = {};
  let hayTextos = false; // a catalogue is in

  function t(key, vars) {
    let texto = Object.prototype.hasOwnProperty.call(textos, key) ? String(textos[key]) : key;
    if (vars) {
      texto = texto.replace(/\{(\w+)\}/g, (marca, nombre) =>
        (Object.prototype.hasOwnProperty.call(vars, nombre) ? String(vars[nombre]) : marca));
    }
    return texto;
  }

  function banner(retraso, texto) {
    if (!Number.isInteger(retraso)) return texto || '';
    if (retraso === 0) return t('banner_en_hora');
    return t(retraso > 0 ? 'banner_retraso' : 'banner_adelanto', { min: Math.abs(retraso) });
  }

  function applyTexts(root) {
    const base = root || document;
    const all = (selector) => {
      const found = [...base.querySelectorAll(selector)];
      if (base.matches && base.matches(selector)) found.unshift(base);
      return found;
    };
    for (const e of all('[data-t]')) e.textContent = t(e.dataset.t);
    for (const e of all('[data-t-attr]')) {
      for (const par of e.dataset.tAttr.split(',')) {
        const [atributo, clave] = par.split(':').map((s) => s.trim());
        if (atributo && clave) e.setAttribute(atributo, t(clave));
      }
    }
    marcarSelector();
  }

  function marcarSelector() {
    for (const b of document.querySelectorAll('[data-idioma]')) {
      b.setAttribute('aria-pressed', String(b.dataset.idioma === api.language));
    }
  }

  async function cargar(url) {
    const r = await fetch(url, { cache: 'no-cache', credentials: 'same-origin' });
    if (!r.ok) throw new Error(String(r.status));
    return { idioma: r.headers.get('Content-Language'), textos: await r.json() };
  }

  function recordar(idioma) {
    const seguro = location.protocol === 'https:' ? '; Secure' : '';
    document.cookie = `idioma=${idioma}; path=/; max-age=31536000; SameSite=Lax${seguro}`;
  }

  async function setLanguage(idioma) {
    if (!IDIOMAS.includes(idioma)) return;
    recordar(idioma);
    const cargado = await cargar(`/i18n/${idioma}.json`);
    textos = cargado.textos;
    hayTextos = true;
    api.language = idioma;
    document.documentElement.lang = idioma;
    applyTexts(document);
    document.dispatchEvent(new CustomEvent('tarvelo-idioma', { detail: { idioma, language: idioma } }));
  }

  const api = { language: document.documentElement.lang || 'es', ready: null, setLanguage, banner };
  if (!IDIOMAS.includes(api.language)) api.language = 'es';

  api.ready = cargar('/i18n/textos.json').then((cargado) => {
    textos = cargado.textos;
    hayTextos = true;
    if (IDIOMAS.includes(cargado.idioma)) api.language = cargado.idioma;
    document.documentElement.lang = api.language;
  }, () => { /* the texts the server put in the page stay */ });

  // Every page, with a script of its own or not (the printable card), gets its texts and its
  // switch.
  function empezar() {
    for (const b of document.querySelectorAll('[data-idioma]')) {
      b.addEventListener('click', (ev) => {
        ev.preventDefault();
        setLanguage(b.dataset.idioma).catch(() => { /* offline: the page stays as it is */ });
      });
    }
    api.ready.then(() => (hayTextos ? applyTexts(document) : marcarSelector()));
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', empezar);
  else empezar();

  window.t = t;
  window.applyTexts = applyTexts;
  window.tarveloTexts = api;
})();
