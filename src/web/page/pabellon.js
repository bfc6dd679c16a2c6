// The hall page: every floor side by side (stacked on a phone), each with its banner, the group
// on the floor and the next two, and how fresh it is; pushed by the server over a WebSocket at
// every change (the live link is directo.js's, loaded before it). The search looks on every
// floor. No framework: plain DOM, text only.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const CLAVE = 'tarvelo.consulta.pabellon';

  let pabellon = null;          // the last hall answer
  let salud = {};               // floor name -> {bd, actualizado|desde}, from the beats
  let busqueda = null;          // the result of the last search, kept to draw it again

  // The server's clock, as the live link keeps it.
  const segundosDe = tarveloDirecto.segundosDe;
  const ahora = () => directo.ahora();
  const dos = (n) => String(Math.floor(n)).padStart(2, '0');
  const horaDe = (s) => `${dos(s / 3600)}:${dos((s % 3600) / 60)}`;
  function falta(corregida) {
    const objetivo = segundosDe(corregida);
    if (objetivo === null) return '';
    let d = objetivo - ahora();
    if (d < -12 * 3600) d += 86400;
    if (d > 12 * 3600) d -= 86400;
    const min = Math.ceil(d / 60);
    if (min <= 0) return t('ya_es_la_hora');
    if (min < 60) return t('dentro_de_min', { min });
    return t('dentro_de_h_min', { h: Math.floor(min / 60), min: dos(min % 60) });
  }
  function el(tag, clase, texto) {
    const e = document.createElement(tag);
    if (clase) e.className = clase;
    if (texto !== undefined) e.textContent = texto;
    return e;
  }
  function enlace(href, clase, texto) {
    const a = el('a', clase, texto);
    a.href = href;
    return a;
  }
  const pistaUrl = (nombre) => `/pista/${encodeURIComponent(nombre)}/`;

  // One group as the hall shows it: time, name, round, and its forecast.
  function grupo(g, clase, etiqueta) {
    const li = el('li', `grupo ${clase}`);
    li.appendChild(el('span', 'hora', g.corregida));
    li.appendChild(el('span', 'nombre', g.grupo));
    li.appendChild(el('span', 'detalle', g.fase + (g.repesca ? ` ${t('repesca')}` : '')));
    if (g.prevision) li.appendChild(el('span', 'prevision', t('prevision_hora', { hora: g.prevision.hora })));
    if (etiqueta) li.appendChild(el('span', 'etiqueta', etiqueta));
    return li;
  }
  function frescura(p) {
    const s = salud[p.nombre];
    if (s ? !s.bd : !p.bd) return { mal: true, texto: t('pista_sin_lectura', { desde: (s && s.desde) || p.desde || '--:--' }) };
    if (s && s.actualizado) return { mal: false, texto: t('actualizado_a_las', { hora: s.actualizado }) };
    return { mal: false, texto: '' };
  }
  function tarjeta(p) {
    const art = el('article', 'pista');
    art.dataset.pista = p.nombre;
    const cab = el('header', 'pista-cabecera');
    const h = el('h3', 'pista-nombre');
    h.appendChild(enlace(pistaUrl(p.nombre), '', t('en_la_pista', { nombre: p.nombre })));
    cab.appendChild(h);
    if (p.competicion) cab.appendChild(el('p', 'pista-competicion', p.competicion));
    art.appendChild(cab);
    const f = frescura(p);
    const fr = el('p', f.mal ? 'pista-aviso' : 'frescura pista-frescura', f.texto);
    art.appendChild(fr);
    if (f.mal) art.classList.add('caida');
    if (p.banner) art.appendChild(el('p', 'banner', tarveloTexts.banner(p.retraso, p.banner)));
    const lista = el('ol', 'grupos');
    if (p.en_pista) lista.appendChild(grupo(p.en_pista, 'siguiente', t('en_pista')));
    // The group after it said in words too, not by its place alone.
    (p.siguientes || []).forEach((g, i) => lista.appendChild(grupo(g, '', i === 0 ? t('a_continuacion') : '')));
    if (lista.children.length) art.appendChild(lista);
    else if (p.competicion !== undefined) art.appendChild(el('p', 'nada', t('no_quedan_grupos')));
    else art.appendChild(el('p', 'nada', t('pista_sin_leer')));
    art.appendChild(enlace(pistaUrl(p.nombre), 'ver-pista', t('ver_pista')));
    return art;
  }
  function pintar() {
    if (!pabellon) return;
    $('conectando').hidden = true;
    $('pistas').replaceChildren(...pabellon.pistas.map(tarjeta));
    pintarBusqueda();
  }
  function pintarReloj() { $('reloj').textContent = horaDe(ahora()); }

  // ---- "¿Cuándo bailo?" on every floor ------------------------------------------------
  function normal(s) {
    return (s || '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().trim();
  }
  function filaBuscada(g) {
    const li = grupo(g, g.siguiente ? 'siguiente' : '', g.siguiente ? t('en_pista') : '');
    li.appendChild(enlace(pistaUrl(g.pista), 'pista-de', t('en_la_pista', { nombre: g.pista })));
    li.appendChild(el('span', 'falta', falta(g.corregida)));
    return li;
  }
  function pintarBusqueda() {
    const caja = $('resultado');
    if (!busqueda) { caja.replaceChildren(); return; }
    const partes = [];
    if (busqueda.error) {
      caja.replaceChildren(el('p', 'titulo', busqueda.error));
      return;
    }
    const pendientes = busqueda.grupos.filter((g) => g.estado === 'pendiente');
    if (busqueda.dorsal) {
      partes.push(el('p', 'titulo', pendientes.length
        ? t(pendientes.length === 1 ? 'dorsal_una_ronda' : 'dorsal_rondas', { dorsal: busqueda.dorsal, n: pendientes.length })
        : t('dorsal_sin_rondas', { dorsal: busqueda.dorsal })));
    } else {
      partes.push(el('p', 'titulo', pendientes.length
        ? t(pendientes.length === 1 ? 'consulta_un_grupo' : 'consulta_grupos', { consulta: busqueda.consulta, n: pendientes.length })
        : t('consulta_sin_grupos', { consulta: busqueda.consulta })));
    }
    const lista = el('ol', 'grupos');
    lista.replaceChildren(...pendientes.map(filaBuscada));
    partes.push(lista);
    if (busqueda.dorsal) partes.push(enlace(`/pareja/${busqueda.dorsal}`, 'ver-pareja', t('ver_pagina_pareja')));
    caja.replaceChildren(...partes);
  }
  async function buscar() {
    const consulta = ($('consulta').value || '').trim();
    try {
      if (consulta) localStorage.setItem(CLAVE, consulta); else localStorage.removeItem(CLAVE);
    } catch (e) { /* private mode */ }
    if (!consulta) { busqueda = null; pintarBusqueda(); return; }
    $('resultado').replaceChildren(el('p', 'titulo', t('buscando')));
    try {
      if (/^\d+$/.test(consulta)) {
        const r = await fetch(`/api/pareja/${encodeURIComponent(consulta)}`, { cache: 'no-cache' });
        if (r.status === 404) busqueda = { error: t('error_dorsal_desconocido', { dorsal: consulta }) };
        else if (!r.ok) busqueda = { error: t('error_sin_conexion') };
        else busqueda = { dorsal: consulta, grupos: (await r.json()).rondas };
      } else {
        // Every floor's day, each asked of its own floor.
        const buscado = normal(consulta);
        const grupos = [];
        for (const p of (pabellon ? pabellon.pistas : [])) {
          const r = await fetch(`${pistaUrl(p.nombre)}api/programa`, { cache: 'no-cache' });
          if (!r.ok) continue;
          for (const g of (await r.json()).grupos) {
            if (normal(g.grupo).includes(buscado)) grupos.push({ ...g, pista: p.nombre });
          }
        }
        grupos.sort((a, b) => orden(a.corregida) - orden(b.corregida));
        busqueda = { consulta, grupos };
      }
    } catch (e) {
      busqueda = { error: t('error_sin_conexion') };
    }
    pintarBusqueda();
  }
  // A time's place in the day counted from twelve hours ago (a night past midnight keeps order).
  function orden(hora) {
    const s = segundosDe(hora);
    return s === null ? 1e9 : ((s - ahora() + 12 * 3600) % 86400 + 86400) % 86400;
  }

  // ---- the hall's channel: its pushes and beats; polling while it cannot be had -------
  function perdido() {
    document.body.classList.add('sin-conexion');
    $('aviso').textContent = t('sin_conexion_servicio');
    $('aviso').hidden = false;
  }
  const directo = tarveloDirecto({
    ruta: '/ws',
    tipo: 'pabellon',
    empuje(m) {
      pabellon = m.pabellon;
      pintar();
    },
    latido(m) {
      salud = m.pistas || {};
      $('aviso').hidden = true;
      document.body.classList.remove('sin-conexion');
      pintarReloj();
      pintar();
    },
    async sondear() {
      const r = await fetch('/api/pabellon', { cache: 'no-cache' });
      if (!r.ok) throw new Error(String(r.status));
      pabellon = await r.json();
      pintar();
    },
    sinRespuesta: perdido,
  });

  document.addEventListener('DOMContentLoaded', async () => {
    await tarveloTexts.ready;
    applyTexts(document);
    $('buscar').addEventListener('submit', (ev) => { ev.preventDefault(); buscar(); });
    document.addEventListener('tarvelo-idioma', () => { pintar(); pintarBusqueda(); });
    let guardada = null;
    try { guardada = localStorage.getItem(CLAVE); } catch (e) { /* nothing kept */ }
    if (guardada) { $('consulta').value = guardada; buscar(); }
    pintarReloj();
    let segundos = 0;
    setInterval(() => {
      pintarReloj();
      if (busqueda && ++segundos % 15 === 0) pintarBusqueda();
    }, 1000);
    directo.empezar();
  });
})();
