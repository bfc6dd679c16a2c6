// The live page: the whole day of the competition, pushed by the server over a WebSocket at
// every change, with a search by couple number or category. No framework: plain DOM, text only
// (never markup built from data). Every text it shows comes from the catalogue of the
// visitor's language (i18n.js, loaded before it), and is shown again when the language changes.
// The live link is directo.js's, also loaded before it.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  // Where the page's API and WebSocket live: `/`, or a hall floor's `/pista/NAME/`.
  const BASE = location.pathname.replace(/[^/]*$/, '');
  // Inside a hall, the floor's name: a couple is then looked up on every floor (the hall's
  // search), and the hall's page is a link away.
  const PISTA = /^\/pista\/([^/]+)\/$/.exec(BASE);
  const EN_PABELLON = PISTA ? decodeURIComponent(PISTA[1]) : null;
  const CLAVE = 'tarvelo.consulta';

  let programa = null;            // the last whole day received
  let pareja = null;              // {dorsal, rondas} of the couple searched, or null
  let ultimoContacto = null;      // server time ("HH:MM") of the last good word
  let caido = false;
  let frescura = null;            // the time of the last update shown, or null: still connecting
  let caidoDesde = null;          // since when the outage shown
  let historiaEtag = null;        // the tag of the history drawn, as the last push named it

  // ---- the server's clock, as the live link keeps it -----------------------------------
  const segundosDe = tarveloDirecto.segundosDe;
  const ahora = () => directo.ahora();
  function texto2(n) { return String(Math.floor(n)).padStart(2, '0'); }
  function horaDe(segundos, conSegundos) {
    const h = texto2(segundos / 3600), m = texto2((segundos % 3600) / 60);
    return conSegundos ? `${h}:${m}:${texto2(segundos % 60)}` : `${h}:${m}`;
  }
  function falta(corregida) {
    const objetivo = segundosDe(corregida);
    if (objetivo === null) return '';
    let d = objetivo - ahora();
    if (d < -12 * 3600) d += 86400;
    if (d > 12 * 3600) d -= 86400;
    const min = Math.ceil(d / 60);
    if (min <= 0) return t('ya_es_la_hora');
    if (min < 60) return t('dentro_de_min', { min });
    return t('dentro_de_h_min', { h: Math.floor(min / 60), min: texto2(min % 60) });
  }

  // ---- drawing ------------------------------------------------------------------------
  function el(tag, clase, texto) {
    const e = document.createElement(tag);
    if (clase) e.className = clase;
    if (texto !== undefined) e.textContent = texto;
    return e;
  }
  // The forecast beside the official time: its band, or one time when the band is narrow.
  function prevision(p) {
    const ancho = ((segundosDe(p.hasta) - segundosDe(p.desde)) / 60 + 1440) % 1440;
    return ancho <= 4 ? t('prevision_hora', { hora: p.hora })
      : t('prevision_banda', { desde: p.desde, hasta: p.hasta });
  }
  function fila(g, conFalta) {
    const li = el('li', 'grupo' + (g.siguiente ? ' siguiente' : ''));
    li.appendChild(el('span', 'hora', g.corregida));
    li.appendChild(el('span', 'nombre', g.grupo));
    let detalle = g.fase + (g.repesca ? t('repesca') : '');
    if (g.hora !== g.corregida) detalle += ` · ${t('oficial', { hora: g.hora })}`;
    li.appendChild(el('span', 'detalle', detalle));
    if (g.estado === 'pendiente' && g.prevision) li.appendChild(el('span', 'prevision', prevision(g.prevision)));
    if (g.siguiente) li.appendChild(el('span', 'etiqueta', t('siguiente_en_pista')));
    if (conFalta && g.estado === 'pendiente') li.appendChild(el('span', 'falta', falta(g.corregida)));
    return li;
  }
  function llenar(lista, grupos, conFalta) {
    const nuevos = grupos.map((g) => fila(g, conFalta));
    lista.replaceChildren(...nuevos);
  }
  function pintarTitulo() {
    const competicion = programa && programa.competicion;
    $('competicion').textContent = competicion || t('titulo_pagina');
    document.title = competicion ? t('titulo_con_competicion', { competicion }) : t('titulo_pagina');
  }
  function pintar() {
    if (!programa) return;
    pintarTitulo();
    $('banner').textContent = tarveloTexts.banner(programa.retraso, programa.banner);
    const pendientes = programa.grupos.filter((g) => g.estado === 'pendiente');
    const bailados = programa.grupos.filter((g) => g.estado !== 'pendiente');
    llenar($('pendientes'), pendientes, true);
    $('nada').hidden = pendientes.length > 0;
    llenar($('lista-bailados'), bailados, false);
    $('num-bailados').textContent = String(bailados.length);
    pintarResultado();
  }
  function normal(t) {
    return (t || '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().trim();
  }
  function pintarResultado() {
    const caja = $('resultado');
    const consulta = ($('consulta').value || '').trim();
    if (!consulta || !programa) { caja.replaceChildren(); return; }
    const partes = [];
    let grupos = [];
    let fuera = [];
    if (/^\d+$/.test(consulta)) {
      if (!pareja || pareja.dorsal !== Number(consulta)) {
        caja.replaceChildren(el('p', 'titulo', pareja && pareja.error ? errorDe(pareja) : t('buscando')));
        return;
      }
      // The couple's rounds on this floor, with their status as the last push tells it; in a
      // hall, those still to dance on the other floors as the search found them.
      const aqui = EN_PABELLON === null ? pareja.rondas
        : pareja.rondas.filter((r) => r.pista === EN_PABELLON);
      const suyas = new Set(aqui.map((r) => `${r.categoria}/${r.ronda}/${r.repesca}`));
      grupos = programa.grupos.filter((g) => g.estado === 'pendiente' &&
        suyas.has(`${g.categoria}/${g.ronda}/${g.repesca}`));
      fuera = EN_PABELLON === null ? []
        : pareja.rondas.filter((r) => r.pista !== EN_PABELLON && r.estado === 'pendiente');
      const n = grupos.length + fuera.length;
      const clave = n === 0 ? 'dorsal_sin_rondas' : n === 1 ? 'dorsal_una_ronda' : 'dorsal_rondas';
      partes.push(el('p', 'titulo', t(clave, { dorsal: consulta, n })));
    } else {
      const buscado = normal(consulta);
      grupos = programa.grupos.filter((g) => g.estado === 'pendiente' && normal(g.grupo).includes(buscado));
      const clave = grupos.length === 0 ? 'consulta_sin_grupos'
        : grupos.length === 1 ? 'consulta_un_grupo' : 'consulta_grupos';
      partes.push(el('p', 'titulo', t(clave, { consulta, n: grupos.length })));
    }
    const lista = el('ol', 'grupos');
    llenar(lista, grupos, true);
    partes.push(lista);
    if (fuera.length) {
      const otras = el('ol', 'grupos otras-pistas');
      otras.replaceChildren(...fuera.map((r) => {
        const li = fila(r, true);
        const a = el('a', 'pista-de', t('en_la_pista', { nombre: r.pista }));
        a.href = `/pista/${encodeURIComponent(r.pista)}/`;
        li.appendChild(a);
        return li;
      }));
      partes.push(otras);
    }
    if (EN_PABELLON !== null && pareja && /^\d+$/.test(consulta)) {
      const a = el('a', 'ver-pareja', t('ver_pagina_pareja'));
      a.href = `/pareja/${pareja.dorsal}`;
      partes.push(a);
    }
    caja.replaceChildren(...partes);
  }
  function pintarReloj() {
    $('reloj').textContent = horaDe(ahora(), false);
  }

  // ---- connection state ---------------------------------------------------------------
  function conectado(actualizado) {
    caido = false;
    document.body.classList.remove('sin-conexion');
    $('aviso').hidden = true;
    ultimoContacto = actualizado ? actualizado.slice(0, 5) : horaDe(ahora(), false);
    frescura = actualizado || horaDe(ahora(), true);
    pintarEstado();
  }
  function perdido(desde) {
    caido = true;
    document.body.classList.add('sin-conexion');
    caidoDesde = desde || ultimoContacto || horaDe(ahora(), false);
    pintarEstado();
    $('aviso').hidden = false;
  }
  function pintarEstado() {
    if (frescura) {
      $('frescura').removeAttribute('data-t');
      $('frescura').textContent = t('actualizado_a_las', { hora: frescura });
    }
    if (caidoDesde) $('aviso').textContent = t('sin_conexion', { hora: caidoDesde });
  }

  // ---- the floor's channel: its pushes and beats; polling while it cannot be had ------
  const directo = tarveloDirecto({
    ruta: `${BASE}ws`,
    tipo: 'programa',
    empuje(m) {
      programa = m.programa;
      pintar();
      if (!caido) conectado(null);
      if (m.historia && m.historia !== historiaEtag) {
        historiaEtag = m.historia;
        cargarHistoria();
      }
    },
    latido(m) {
      if (m.bd) conectado(m.actualizado); else perdido(m.desde);
      pintarReloj();
    },
    async sondear() {
      const r = await fetch(`${BASE}api/programa`, { cache: 'no-cache' });
      if (!r.ok) throw new Error(String(r.status));
      programa = await r.json();
      pintar();
      conectado(null);
    },
    sinRespuesta() { perdido(null); },
  });

  // ---- the delay over the day (the journal's history), drawn under the banner ----------
  const SVG = 'http://www.w3.org/2000/svg';
  function svg(tag, atributos) {
    const e = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(atributos)) e.setAttribute(k, String(v));
    return e;
  }
  async function cargarHistoria() {
    try {
      const r = await fetch(`${BASE}api/historia`, { cache: 'no-cache' });
      if (r.ok) pintarHistoria(await r.json());
    } catch (e) { /* the next push tries again */ }
  }
  function pintarHistoria(h) {
    const grafico = $('historia');
    const retrasos = h.retrasos || [];
    const rondas = h.rondas || [];
    ultimaHistoria = h;
    // An SVG element has no `hidden` property: the attribute itself.
    grafico.toggleAttribute('hidden', retrasos.length === 0);
    if (retrasos.length === 0) return;
    // Drawn in the strip's own pixels: text and marks keep their size on any phone.
    const ancho = grafico.clientWidth || 360, alto = grafico.clientHeight || 64;
    const izq = 26, der = 4, arriba = 4, abajo = 14;
    const minutos = retrasos.map((d) => d.min).concat(rondas.map((r) => r.min));
    const desde = Math.min(...minutos), hasta = Math.max(...minutos, desde + 30);
    const valores = retrasos.map((d) => d.retraso).concat([0, 5]);
    const bajo = Math.floor(Math.min(...valores) / 5) * 5, alto5 = Math.ceil(Math.max(...valores) / 5) * 5;
    const x = (m) => izq + (ancho - izq - der) * (m - desde) / (hasta - desde);
    const y = (v) => arriba + (alto - arriba - abajo) * (alto5 - v) / Math.max(1, alto5 - bajo);
    grafico.replaceChildren();
    grafico.setAttribute('viewBox', `0 0 ${ancho} ${alto}`);
    // What it shows, in words (the chart's description for a screen reader).
    const dichos = retrasos.map((r) => r.retraso);
    const resumen = svg('desc', {});
    resumen.textContent = t('historia_resumen', {
      desde: horaDe((desde % 1440) * 60, false), hasta: horaDe((hasta % 1440) * 60, false),
      min: Math.min(...dichos), max: Math.max(...dichos), ahora: dichos[dichos.length - 1],
    });
    grafico.append(resumen);
    for (const c of h.cortes || []) {
      const fin = c.hasta ? c.hasta.min : hasta;
      grafico.append(svg('rect', { class: 'corte', x: x(c.desde.min), y: arriba,
        width: Math.max(1, x(fin) - x(c.desde.min)), height: alto - arriba - abajo }));
    }
    grafico.append(svg('line', { class: 'cero', x1: izq, x2: ancho - der, y1: y(0), y2: y(0) }));
    let d = '';
    for (const r of retrasos) d += d ? ` H${x(r.min)} V${y(r.retraso)}` : `M${x(r.min)} ${y(r.retraso)}`;
    grafico.append(svg('path', { class: 'linea', d: `${d} H${x(hasta)}` }));
    for (const r of rondas) {
      const p = svg('circle', { class: 'punto', cx: x(r.min), cy: y(r.retraso), r: 2.5 });
      const t = svg('title', {});
      t.textContent = `${r.hora.slice(0, 5)} ${r.grupo} · ${r.fase}: ${r.retraso}'`;
      p.append(t);
      grafico.append(p);
    }
    for (const [v, texto] of [[alto5, `${alto5}'`], [bajo, `${bajo}'`]]) {
      const t = svg('text', { x: 0, y: y(v) + 4 });
      t.textContent = texto;
      grafico.append(t);
    }
    for (const [m, ancla] of [[desde, 'start'], [hasta, 'end']]) {
      const t = svg('text', { x: x(m), y: alto - 2, 'text-anchor': ancla });
      t.textContent = horaDe((m % 1440) * 60, false);
      grafico.append(t);
    }
  }
  let ultimaHistoria = null;
  window.addEventListener('resize', () => { if (ultimaHistoria) pintarHistoria(ultimaHistoria); });

  // ---- the search ---------------------------------------------------------------------
  // What a failed search says, by the answer's status (the API's own words are Spanish).
  const ERRORES = { 400: 'error_dorsal', 404: 'error_dorsal_desconocido', 503: 'error_sin_leer' };
  function errorDe(p) { return t(p.error, { dorsal: p.dorsal }); }
  async function buscarPareja(dorsal) {
    pareja = null;
    pintarResultado();
    try {
      const api = EN_PABELLON === null ? `${BASE}api/pareja/` : '/api/pareja/';
      const r = await fetch(`${api}${encodeURIComponent(dorsal)}`, { cache: 'no-cache' });
      const datos = await r.json();
      if (r.ok) pareja = { dorsal: Number(dorsal), rondas: datos.rondas };
      else pareja = { dorsal: Number(dorsal), rondas: [], error: ERRORES[r.status] || 'error_buscar' };
    } catch (e) {
      pareja = { dorsal: Number(dorsal), rondas: [], error: 'error_sin_conexion' };
    }
    if (pareja.error) {
      $('resultado').replaceChildren(el('p', 'titulo', errorDe(pareja)));
      return;
    }
    pintarResultado();
  }
  function buscar() {
    const consulta = ($('consulta').value || '').trim();
    try {
      if (consulta) localStorage.setItem(CLAVE, consulta); else localStorage.removeItem(CLAVE);
    } catch (e) { /* private mode: the search still works */ }
    if (/^\d+$/.test(consulta)) buscarPareja(consulta); else pintarResultado();
  }

  document.addEventListener('DOMContentLoaded', async () => {
    await tarveloTexts.ready;
    // Another language chosen: everything this script wrote is worded again.
    document.addEventListener('tarvelo-idioma', () => {
      pintarTitulo();
      pintarEstado();
      pintar();
      if (pareja && pareja.error) $('resultado').replaceChildren(el('p', 'titulo', errorDe(pareja)));
      if (ultimaHistoria) pintarHistoria(ultimaHistoria);
    });
    $('buscar').addEventListener('submit', (ev) => { ev.preventDefault(); buscar(); });
    if (EN_PABELLON !== null) $('al-pabellon').hidden = false;
    let guardada = null;
    try { guardada = localStorage.getItem(CLAVE); } catch (e) { /* nothing kept */ }
    if (guardada) { $('consulta').value = guardada; buscar(); }
    pintarReloj();
    let segundos = 0;
    setInterval(() => {
      pintarReloj();
      if (programa && ++segundos % 15 === 0) pintar(); // the time left moves on
    }, 1000);
    directo.empezar();
  });
})();
