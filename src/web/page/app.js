// The live page: the whole day of the competition, pushed by the server over a WebSocket at
// every change, with a search by couple number or category. No framework: plain DOM, text only
// (never markup built from data).
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const CLAVE = 'tarvelo.consulta';
  const SILENCIO_MS = 15000;      // no word from the server for this long: the link is gone
  const ESPERA_MIN_MS = 1000;     // first wait before reconnecting...
  const ESPERA_MAX_MS = 15000;    // ...doubling up to this
  const SONDEO_MS = 5000;         // polling, while the WebSocket cannot be had

  let programa = null;            // the last whole day received
  let pareja = null;              // {dorsal, rondas} of the couple searched, or null
  let ws = null;
  let espera = ESPERA_MIN_MS;
  let vigilante = null;           // silence watchdog
  let reintento = null;
  let sondeo = null;
  let ultimoContacto = null;      // server time ("HH:MM") of the last good word
  let relojServidor = null;       // {segundos, en}: the server's time of day and when we heard it
  let caido = false;
  let cola = Promise.resolve(); // messages are handled in the order they came

  // ---- the server's clock -------------------------------------------------------------
  function segundosDe(texto) {
    const m = /^(\d{1,2}):(\d{2})(?::(\d{2}))?$/.exec(texto || '');
    return m ? Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3] || 0) : null;
  }
  function ahora() {
    if (relojServidor) {
      const s = relojServidor.segundos + (performance.now() - relojServidor.en) / 1000;
      return ((s % 86400) + 86400) % 86400;
    }
    const d = new Date();
    return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds();
  }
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
    if (min <= 0) return 'ya es la hora';
    if (min < 60) return `dentro de ${min} min`;
    return `dentro de ${Math.floor(min / 60)} h ${texto2(min % 60)} min`;
  }

  // ---- drawing ------------------------------------------------------------------------
  function el(tag, clase, texto) {
    const e = document.createElement(tag);
    if (clase) e.className = clase;
    if (texto !== undefined) e.textContent = texto;
    return e;
  }
  function fila(g, conFalta) {
    const li = el('li', 'grupo' + (g.siguiente ? ' siguiente' : ''));
    li.appendChild(el('span', 'hora', g.corregida));
    li.appendChild(el('span', 'nombre', g.grupo));
    let detalle = g.fase + (g.repesca ? '(Rep)' : '');
    if (g.hora !== g.corregida) detalle += ` · oficial ${g.hora}`;
    li.appendChild(el('span', 'detalle', detalle));
    if (g.siguiente) li.appendChild(el('span', 'etiqueta', 'Siguiente en pista'));
    if (conFalta && g.estado === 'pendiente') li.appendChild(el('span', 'falta', falta(g.corregida)));
    return li;
  }
  function llenar(lista, grupos, conFalta) {
    const nuevos = grupos.map((g) => fila(g, conFalta));
    lista.replaceChildren(...nuevos);
  }
  function pintar() {
    if (!programa) return;
    if (programa.competicion) {
      $('competicion').textContent = programa.competicion;
      document.title = `${programa.competicion} — horario en directo`;
    }
    $('banner').textContent = programa.banner || '';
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
    if (/^\d+$/.test(consulta)) {
      if (!pareja || pareja.dorsal !== Number(consulta)) {
        caja.replaceChildren(el('p', 'titulo', pareja && pareja.error ? pareja.error : 'Buscando…'));
        return;
      }
      // The couple's rounds, with their status as the last push tells it.
      const suyas = new Set(pareja.rondas.map((r) => `${r.categoria}/${r.ronda}/${r.repesca}`));
      grupos = programa.grupos.filter((g) => g.estado === 'pendiente' &&
        suyas.has(`${g.categoria}/${g.ronda}/${g.repesca}`));
      partes.push(el('p', 'titulo', grupos.length
        ? `Dorsal ${consulta}: ${grupos.length === 1 ? 'le queda 1 ronda' : `le quedan ${grupos.length} rondas`}`
        : `Dorsal ${consulta}: no le quedan rondas por bailar`));
    } else {
      const buscado = normal(consulta);
      grupos = programa.grupos.filter((g) => g.estado === 'pendiente' && normal(g.grupo).includes(buscado));
      partes.push(el('p', 'titulo', grupos.length
        ? `«${consulta}»: ${grupos.length === 1 ? '1 grupo por salir' : `${grupos.length} grupos por salir`}`
        : `«${consulta}»: ningún grupo por salir`));
    }
    const lista = el('ol', 'grupos');
    llenar(lista, grupos, true);
    partes.push(lista);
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
    $('frescura').textContent = `actualizado a las ${actualizado || horaDe(ahora(), true)}`;
  }
  function perdido(desde) {
    caido = true;
    document.body.classList.add('sin-conexion');
    const aviso = $('aviso');
    aviso.textContent = `sin conexión con la competición desde las ${desde || ultimoContacto || horaDe(ahora(), false)}`;
    aviso.hidden = false;
  }

  function recibir(datos) {
    let m;
    try { m = JSON.parse(datos); } catch (e) { return; }
    if (m.tipo === 'programa') {
      programa = m.programa;
      pintar();
      if (!caido) conectado(null);
    } else if (m.tipo === 'latido') {
      const s = segundosDe(m.ahora);
      if (s !== null) relojServidor = { segundos: s, en: performance.now() };
      if (m.bd) conectado(m.actualizado); else perdido(m.desde);
      pintarReloj();
    }
  }

  // The whole day comes compressed (a zlib stream, a tenth of its size on the hall's Wi-Fi).
  async function inflar(bytes) {
    const flujo = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Response(flujo).text();
  }

  // ---- WebSocket, with back-off; polling while it cannot be had -----------------------
  function vigilar() {
    clearTimeout(vigilante);
    vigilante = setTimeout(() => { if (ws) ws.close(); }, SILENCIO_MS);
  }
  function conectar() {
    clearTimeout(reintento);
    if (ws) return;
    let socket;
    try {
      socket = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/ws`);
    } catch (e) {
      programarReintento();
      return;
    }
    ws = socket;
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => {
      espera = ESPERA_MIN_MS;
      clearTimeout(sondeo);
      sondeo = null;
      vigilar();
    };
    socket.onmessage = (ev) => {
      vigilar();
      const datos = ev.data;
      cola = cola.then(() => (typeof datos === 'string' ? datos : inflar(datos)))
        .then(recibir, () => sondear()); // a browser that cannot inflate asks over HTTP
    };
    socket.onclose = () => {
      if (ws !== socket) return;
      ws = null;
      clearTimeout(vigilante);
      sondear();
      programarReintento();
    };
    socket.onerror = () => { /* onclose follows */ };
  }
  function programarReintento() {
    clearTimeout(reintento);
    const pausa = espera * (0.7 + Math.random() * 0.6); // spread the phones of a whole hall
    espera = Math.min(espera * 2, ESPERA_MAX_MS);
    reintento = setTimeout(conectar, pausa);
  }
  async function sondear() {
    clearTimeout(sondeo);
    if (ws && ws.readyState === WebSocket.OPEN) return;
    try {
      const r = await fetch('/api/programa', { cache: 'no-cache' });
      if (!r.ok) throw new Error(String(r.status));
      programa = await r.json();
      pintar();
      conectado(null);
    } catch (e) {
      perdido(null);
    }
    sondeo = setTimeout(sondear, SONDEO_MS);
  }

  // ---- the search ---------------------------------------------------------------------
  async function buscarPareja(dorsal) {
    pareja = null;
    pintarResultado();
    try {
      const r = await fetch(`/api/pareja/${encodeURIComponent(dorsal)}`, { cache: 'no-cache' });
      const datos = await r.json();
      if (r.ok) pareja = { dorsal: Number(dorsal), rondas: datos.rondas };
      else pareja = { dorsal: Number(dorsal), rondas: [], error: datos.error || 'No se pudo buscar' };
    } catch (e) {
      pareja = { dorsal: Number(dorsal), rondas: [], error: 'No se pudo buscar: sin conexión' };
    }
    if (pareja.error) {
      $('resultado').replaceChildren(el('p', 'titulo', pareja.error));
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

  document.addEventListener('DOMContentLoaded', () => {
    $('buscar').addEventListener('submit', (ev) => { ev.preventDefault(); buscar(); });
    let guardada = null;
    try { guardada = localStorage.getItem(CLAVE); } catch (e) { /* nothing kept */ }
    if (guardada) { $('consulta').value = guardada; buscar(); }
    pintarReloj();
    let segundos = 0;
    setInterval(() => {
      pintarReloj();
      if (programa && ++segundos % 15 === 0) pintar(); // the time left moves on
    }, 1000);
    // A phone waking up, or getting its network back, reconnects at once.
    document.addEventListener('visibilitychange', () => {
      if (!document.hidden && !ws) { espera = ESPERA_MIN_MS; conectar(); }
    });
    window.addEventListener('online', () => { if (!ws) { espera = ESPERA_MIN_MS; conectar(); } });
    conectar();
  });
})();
