// A couple's own page: its pending rounds on every floor in time order, a countdown to the next
// one, and a clear change when it is near ("te toca en 10 min", "a pista"): words and colour, and
// where the visitor switched them on with a tap, a short beep and a vibration. A screen reader is
// told of it through a status region of its own, never every second (the countdown itself is no
// live region): at ten and five minutes and "a pista" as they come, anything else (the round
// moved by the delay, the next round, none left) at most once a minute. With reduced motion the
// countdown counts whole minutes and nothing moves. The screen is kept awake
// while the page is open, where the browser allows it. It follows the hall's pushes (the live
// link is directo.js's, loaded before it), and asks again when the phone wakes up or gets its
// network back.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const DORSAL = document.body.dataset.dorsal;
  const CERCA_S = 10 * 60;        // "te toca en N min" from this many seconds before
  const REPASO_MS = 60000;        // asked again at least this often
  const ANUNCIO_MS = 60000;       // the screen reader told at most this often, the moments aside
  const QUIETO = window.matchMedia('(prefers-reduced-motion: reduce)');

  let rondas = null;              // the couple's rounds, as the hall gives them
  let error = null;
  let salud = {};
  let ultimoEstado = null;        // to notice a change of state
  let avisos = false;             // sound and vibration, once switched on
  let audio = null;
  let bloqueo = null;             // the screen wake lock
  let etiqueta = null;            // the tag of the rounds drawn
  let dicho = null;               // what the screen reader was last told of: {clave, tramo}
  let anunciadoEn = -Infinity;    // when (performance.now()) it was last told anything
  let porDecir = false;           // a change held back by the once-a-minute rule

  // The server's clock, as the live link keeps it.
  const segundosDe = tarveloDirecto.segundosDe;
  const ahora = () => directo.ahora();
  const dos = (n) => String(Math.floor(n)).padStart(2, '0');
  const horaDe = (s) => `${dos(s / 3600)}:${dos((s % 3600) / 60)}`;
  // Seconds until a "hh:mm", within twelve hours either way.
  function hasta(hora) {
    const objetivo = segundosDe(hora);
    if (objetivo === null) return null;
    let d = objetivo - ahora();
    if (d < -12 * 3600) d += 86400;
    if (d > 12 * 3600) d -= 86400;
    return d;
  }
  function cuenta(d) {
    const s = Math.max(0, Math.floor(d));
    if (QUIETO.matches) { // whole minutes: the figure changes once a minute, not every second
      const min = Math.ceil(s / 60);
      return min >= 60 ? t('cuenta_h_min', { h: Math.floor(min / 60), min: dos(min % 60) })
        : t('cuenta_min', { min });
    }
    return s >= 3600 ? `${Math.floor(s / 3600)}:${dos((s % 3600) / 60)}:${dos(s % 60)}`
      : `${dos(s / 60)}:${dos(s % 60)}`;
  }
  function el(tag, clase, texto) {
    const e = document.createElement(tag);
    if (clase) e.className = clase;
    if (texto !== undefined) e.textContent = texto;
    return e;
  }

  const pendientes = () => (rondas || []).filter((r) => r.estado === 'pendiente');

  // ---- the next round: countdown and state -------------------------------------------
  function estadoDe(r, d) {
    if (r.siguiente || d <= 0) return 'a_pista';
    if (d <= CERCA_S) return 'cerca';
    return 'lejos';
  }

  // ---- what a screen reader is told -------------------------------------------------
  // The stretch of the wait a round is in: the moments that are told as they come are entering
  // the last ten minutes, the last five, and "a pista".
  function tramoDe(estado, d) {
    if (estado === 'a_pista') return 'a_pista';
    if (estado === 'cerca') return d <= CERCA_S / 2 ? '5' : '10';
    return 'lejos';
  }
  // What the box of the next round says, as one text: its state, the round, the floor.
  function decir() {
    $('anuncio').textContent = ['estado', 'ronda', 'donde'].map((id) => $(id).textContent)
      .filter(Boolean).map((f) => (/[.!?]$/.test(f) ? f : `${f}.`)).join(' ');
    anunciadoEn = performance.now();
    porDecir = false;
  }
  // `clave` names what the box is about (the round and its time); `tramo` its stretch. The
  // first state is not told: the visitor has just read it. A moment is a round coming nearer (a
  // delay that moves it back is told as any other change) or a new round already near.
  const CERCANIA = { nada: 0, lejos: 0, 10: 1, 5: 2, a_pista: 3 };
  function anunciar(clave, tramo) {
    const antes = dicho;
    dicho = { clave, tramo };
    if (!antes || (antes.clave === clave && antes.tramo === tramo)) return;
    const otra = antes.clave.split('@')[0] !== clave.split('@')[0];
    const momento = CERCANIA[tramo] > (otra ? 0 : CERCANIA[antes.tramo]);
    if (momento || performance.now() - anunciadoEn >= ANUNCIO_MS) decir();
    else porDecir = true;
  }
  function anunciarPendiente() {
    if (porDecir && performance.now() - anunciadoEn >= ANUNCIO_MS) decir();
  }
  function pintarProxima() {
    const caja = $('proxima');
    if (error) {
      caja.className = 'proxima';
      $('estado').textContent = error;
      $('cuenta').textContent = '';
      $('ronda').textContent = '';
      $('donde').textContent = '';
      return;
    }
    if (!rondas) return;
    const r = pendientes()[0];
    if (!r) {
      caja.className = 'proxima';
      $('estado').textContent = t('sin_rondas');
      $('cuenta').textContent = '';
      $('ronda').textContent = '';
      $('donde').textContent = '';
      ultimoEstado = null;
      anunciar('', 'nada');
      return;
    }
    const d = hasta(r.corregida);
    const estado = estadoDe(r, d === null ? Infinity : d);
    caja.className = `proxima ${estado}`;
    $('estado').textContent = estado === 'a_pista' ? t('a_pista')
      : estado === 'cerca' ? t('te_toca_en', { min: Math.max(1, Math.ceil(d / 60)) })
        : t('te_toca_a_las', { hora: r.corregida });
    $('cuenta').textContent = d === null ? '' : cuenta(d);
    $('ronda').textContent = `${r.grupo} · ${r.fase}`;
    $('donde').textContent = t('en_la_pista', { nombre: r.pista });
    if (ultimoEstado && estado !== ultimoEstado && estado !== 'lejos') avisar();
    ultimoEstado = estado;
    const tramo = tramoDe(estado, d);
    anunciar(`${r.pista}/${r.categoria}/${r.ronda}/${r.repesca}@${r.corregida}`, tramo);
  }
  function fila(r) {
    const li = el('li', 'grupo' + (r.siguiente ? ' siguiente' : ''));
    li.appendChild(el('span', 'hora', r.corregida));
    li.appendChild(el('span', 'nombre', r.grupo));
    let detalle = r.fase + (r.repesca ? ` ${t('repesca')}` : '');
    if (r.hora !== r.corregida) detalle += ` · ${t('oficial', { hora: r.hora })}`;
    li.appendChild(el('span', 'detalle', detalle));
    if (r.prevision) li.appendChild(el('span', 'prevision', t('prevision_hora', { hora: r.prevision.hora })));
    const a = el('a', 'pista-de', t('en_la_pista', { nombre: r.pista }));
    a.href = `/pista/${encodeURIComponent(r.pista)}/`;
    li.appendChild(a);
    if (r.siguiente) li.appendChild(el('span', 'etiqueta', t('en_pista')));
    return li;
  }
  function pintarLista() {
    if (!rondas) return;
    const lista = pendientes();
    $('rondas').replaceChildren(...lista.map(fila));
    $('nada').hidden = lista.length > 0;
  }
  function pintarFrescura() {
    const suyas = new Set((rondas || []).map((r) => r.pista));
    const caidas = [...suyas].filter((p) => salud[p] && !salud[p].bd);
    const aviso = $('aviso');
    if (caidas.length) {
      aviso.textContent = caidas.map((p) => t('pista_nombre_sin_lectura', { nombre: p, desde: salud[p].desde })).join(' · ');
      aviso.hidden = false;
    } else {
      aviso.hidden = true;
    }
    const horas = [...suyas].map((p) => salud[p] && salud[p].actualizado).filter(Boolean).sort();
    if (horas.length) $('frescura').textContent = t('actualizado_a_las', { hora: horas[0] });
  }
  function pintar() {
    pintarProxima();
    pintarLista();
    pintarFrescura();
  }

  // ---- sound, vibration and the screen kept awake ------------------------------------
  function pitido() {
    if (!audio) return;
    const o = audio.createOscillator();
    const g = audio.createGain();
    o.frequency.value = 880;
    g.gain.setValueAtTime(0.25, audio.currentTime);
    g.gain.exponentialRampToValueAtTime(0.001, audio.currentTime + 0.4);
    o.connect(g).connect(audio.destination);
    o.start();
    o.stop(audio.currentTime + 0.4);
  }
  function avisar() {
    if (!avisos) return;
    try { pitido(); } catch (e) { /* no sound here */ }
    if (navigator.vibrate) navigator.vibrate([200, 100, 200]);
  }
  async function despierta() {
    if (!('wakeLock' in navigator) || document.hidden || bloqueo) return;
    try {
      bloqueo = await navigator.wakeLock.request('screen');
      bloqueo.addEventListener('release', () => { bloqueo = null; });
    } catch (e) { /* not allowed here: the screen sleeps as usual */ }
  }
  function activarAvisos() {
    // Browsers let a page sound and vibrate only after a tap.
    avisos = true;
    try {
      const Contexto = window.AudioContext || window.webkitAudioContext;
      if (Contexto && !audio) audio = new Contexto();
      if (audio && audio.state === 'suspended') audio.resume();
    } catch (e) { audio = null; }
    pitido();
    if (navigator.vibrate) navigator.vibrate(100);
    despierta();
    $('avisos').hidden = true;
    $('avisos-estado').textContent = t('avisos_activados');
    $('avisos-estado').hidden = false;
    $('avisos-estado').focus(); // the button is gone: the focus stays where its answer is
  }

  // ---- the rounds, and the link to the hall ------------------------------------------
  async function cargar() {
    try {
      const cabeceras = etiqueta ? { 'If-None-Match': etiqueta } : {};
      const r = await fetch(`/api/pareja/${encodeURIComponent(DORSAL)}`, { cache: 'no-cache', headers: cabeceras });
      if (r.status === 304) return;
      if (r.status === 404) { error = t('error_dorsal_desconocido', { dorsal: DORSAL }); rondas = null; }
      else if (!r.ok) throw new Error(String(r.status));
      else { error = null; etiqueta = r.headers.get('ETag'); rondas = (await r.json()).rondas; }
    } catch (e) {
      $('aviso').textContent = t('sin_conexion_servicio');
      $('aviso').hidden = false;
      return;
    }
    pintar();
  }
  // The hall's channel: a push may change the couple's rounds; the beats tell each floor's
  // health. No polling: the rounds are asked again at every push, once a minute, and when the
  // phone wakes up or gets its network back.
  const directo = tarveloDirecto({
    ruta: '/ws',
    tipo: 'pabellon',
    empuje() {
      cargar(); // a floor changed: the couple's rounds may have
    },
    latido(m) {
      salud = m.pistas || {};
      pintarFrescura();
    },
    cerrado() {
      $('aviso').textContent = t('sin_conexion_servicio');
      $('aviso').hidden = false;
    },
    preguntar: cargar,
  });

  document.addEventListener('DOMContentLoaded', async () => {
    await tarveloTexts.ready;
    applyTexts(document);
    document.title = t('pareja_titulo_dorsal', { dorsal: DORSAL });
    $('avisos').addEventListener('click', activarAvisos);
    document.addEventListener('tarvelo-idioma', () => {
      document.title = t('pareja_titulo_dorsal', { dorsal: DORSAL });
      pintar();
    });
    // A phone waking up keeps its screen awake again (the link asks again after this).
    document.addEventListener('visibilitychange', () => { if (!document.hidden) despierta(); });
    setInterval(() => {
      $('reloj').textContent = horaDe(ahora());
      pintarProxima();
      anunciarPendiente();
    }, 1000);
    QUIETO.addEventListener('change', pintarProxima);
    setInterval(cargar, REPASO_MS);
    despierta();
    directo.empezar(cargar());
  });
})();
