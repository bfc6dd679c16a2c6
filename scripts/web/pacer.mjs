// Requests to tarvelo-web at a steady rate, for the figures of the board beside the service.
// An open loop: each request leaves at its own moment (start + i / rate) whatever the earlier
// ones take, and its latency counts from that moment, so a slow service shows as latency and
// is never hidden by requests that were not sent.
//
// node pacer.mjs --base http://127.0.0.1:P --rate 200 --seconds 30 --paths /api/estado,/
//                [--connections 32]
// SIGTERM ends the sending early (for a load that lasts as long as something else): the requests
// sent so far are waited for and counted as usual.
import http from 'node:http';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i < 0 ? fallback : process.argv[i + 1];
};
const base = arg('base');
const rate = Number(arg('rate', '200'));
const seconds = Number(arg('seconds', '30'));
const paths = arg('paths', '/api/estado').split(',');
const connections = Number(arg('connections', '32'));
if (!base || !(rate > 0) || !(seconds > 0)) {
  console.error('usage: pacer.mjs --base URL --rate N --seconds N [--paths a,b] [--connections N]');
  process.exit(2);
}

// Keep-alive connections, as browsers and proxies use them; requests beyond them wait their turn
// (and that wait is part of their latency).
const agent = new http.Agent({ keepAlive: true, maxSockets: connections });
const total = Math.round(rate * seconds);
const latencies = [];
let sent = 0;
let done = 0;

function fire(index) {
  const due = start + (index * 1000) / rate;
  const req = http.get(base + paths[index % paths.length], { agent }, (res) => {
    res.resume();
    res.on('end', () => {
      ++done;
      if (res.statusCode === 200) latencies.push(performance.now() - due);
    });
  });
  req.on('error', () => ++done);
}

let stopped = false;
process.on('SIGTERM', () => (stopped = true));
const start = performance.now();
await new Promise((resolve) => {
  const timer = setInterval(() => {
    const due = Math.min(total, Math.floor(((performance.now() - start) * rate) / 1000) + 1);
    while (sent < due && !stopped) fire(sent++);
    if (sent >= total || stopped) {
      clearInterval(timer);
      resolve();
    }
  }, 1);
});
const sending = (performance.now() - start) / 1000;
for (let i = 0; i < 500 && done < sent; ++i) await new Promise((r) => setTimeout(r, 10));

latencies.sort((a, b) => a - b);
const pick = (p) => latencies[Math.min(latencies.length - 1, Math.ceil((p / 100) * latencies.length) - 1)];
const ms = (v) => (v === undefined ? '-' : v.toFixed(1));
console.log(
  `requests ${sent} in ${sending.toFixed(1)} s (${(sent / sending).toFixed(0)}/s), ` +
    `answered 200: ${latencies.length}, failed or unanswered: ${sent - latencies.length}; ` +
    `latency p50 ${ms(pick(50))} ms, p99 ${ms(pick(99))} ms, max ${ms(latencies[latencies.length - 1])} ms`,
);
agent.destroy();
process.exit(0);
