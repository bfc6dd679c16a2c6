// The live link the pages share: a WebSocket to the service, which pushes a message at every
// change and a beat every few seconds. It reconnects by itself after a wait that doubles and is
// spread over the phones of a hall; takes a silent socket for a dead one; inflates a pushed
// binary message (a zlib stream) and hands the messages over in the order they came; asks over
// HTTP while the socket cannot be had; reconnects at once when the phone wakes up or gets its
// network back; and keeps the server's clock from the beats. Loaded before each live page's own
// script, which keeps only what is its own:
//   const directo = tarveloDirecto({
//     ruta,            the socket's path: '/ws', or a hall floor's '/pista/NOMBRE/ws';
//     tipo,            the type of the pushes the page follows ('programa' | 'pabellon');
//     empuje(m),       a push;
//     latido(m),       a beat (the server's clock already set from it);
//     sondear(),       optional: one ask over HTTP, a promise that fails when the ask failed;
//                      made every few seconds while the socket cannot be had;
//     sinRespuesta(),  with sondear: that ask failed;
//     cerrado(),       optional: the socket closed (another is tried after the wait);
//     preguntar(),     optional, for a page that does not poll: its ask over HTTP, for a pushed
//                      message that cannot be read and when the phone wakes up or gets its
//                      network back (the open socket is then asked for the state too: it may be
//                      dead without having said so);
//   });
//   directo.empezar(antes)           connects, once `antes` (an optional promise) is settled,
//                                    and follows the phone waking up;
//   directo.ahora()                  the server's time of day in seconds (the phone's until the
//                                    first beat);
//   tarveloDirecto.segundosDe(texto) "HH:MM" or "HH:MM:SS" in seconds, or null.
'use strict';

(function () {
  const SILENCIO_MS = 15000;      // no word from the server for this long: the link is gone
  const ESPERA_MIN_MS = 1000;     // first wait before reconnecting...
  const ESPERA_MAX_MS = 15000;    // ...doubling up to this
  const SONDEO_MS = 5000;         // polling, while the WebSocket cannot be had

  function segundosDe(texto) {
    const m = /^(\d{1,2}):(\d{2})(?::(\d{2}))?$/.exec(texto || '');
    return m ? Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3] || 0) : null;
  }

  // A push comes compressed (a zlib stream: the whole day is a tenth of its size on the hall's
  // Wi-Fi).
  async function inflar(bytes) {
    const flujo = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Response(flujo).text();
  }

  function tarveloDirecto(opciones) {
    let ws = null;
    let espera = ESPERA_MIN_MS;
    let vigilante = null;           // silence watchdog
    let reintento = null;
    let sondeo = null;
    let cola = Promise.resolve();   // messages are handled in the order they came
    let relojServidor = null;       // {segundos, en}: the server's time of day and when we heard it

    // ---- the server's clock -----------------------------------------------------------
    function ahora() {
      if (relojServidor) {
        const s = relojServidor.segundos + (performance.now() - relojServidor.en) / 1000;
        return ((s % 86400) + 86400) % 86400;
      }
      const d = new Date();
      return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds();
    }

    function recibir(datos) {
      let m;
      try { m = JSON.parse(datos); } catch (e) { return; }
      if (m.tipo === opciones.tipo) {
        opciones.empuje(m);
      } else if (m.tipo === 'latido') {
        const s = segundosDe(m.ahora);
        if (s !== null) relojServidor = { segundos: s, en: performance.now() };
        opciones.latido(m);
      }
    }
    // A message that cannot be read (a browser that cannot inflate) is asked for over HTTP,
    // once, whatever the socket: the poll asks nothing while the socket is open, and such a
    // browser would never see a change.
    function sinLeer() {
      if (!opciones.sondear) return opciones.preguntar();
      return opciones.sondear().catch(() => opciones.sinRespuesta());
    }

    // ---- WebSocket, with back-off; polling while it cannot be had ---------------------
    function vigilar() {
      clearTimeout(vigilante);
      vigilante = setTimeout(() => { if (ws) ws.close(); }, SILENCIO_MS);
    }
    function conectar() {
      clearTimeout(reintento);
      if (ws) return;
      let socket;
      try {
        socket = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}${opciones.ruta}`);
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
          .then(recibir, () => sinLeer());
      };
      socket.onclose = () => {
        if (ws !== socket) return;
        ws = null;
        clearTimeout(vigilante);
        if (opciones.cerrado) opciones.cerrado();
        if (opciones.sondear) sondear();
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
        await opciones.sondear();
      } catch (e) {
        opciones.sinRespuesta();
      }
      sondeo = setTimeout(sondear, SONDEO_MS);
    }

    // A phone waking up, or getting its network back, reconnects at once. A page that asks
    // over HTTP asks again, and asks the open socket for the state: after a sleep it may be
    // dead without having said so.
    function despertar() {
      if (opciones.preguntar) {
        espera = ESPERA_MIN_MS;
        if (ws) { try { ws.send('?'); } catch (e) { /* onclose follows */ } } else conectar();
        opciones.preguntar();
      } else if (!ws) {
        espera = ESPERA_MIN_MS;
        conectar();
      }
    }
    async function empezar(antes) {
      document.addEventListener('visibilitychange', () => { if (!document.hidden) despertar(); });
      window.addEventListener('online', despertar);
      await antes;
      conectar();
    }

    return { empezar, ahora };
  }

  tarveloDirecto.segundosDe = segundosDe;
  window.tarveloDirecto = tarveloDirecto;
})();
