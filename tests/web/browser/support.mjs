// What the browser tests share: their command line, their steps, the SQLite files they touch
// and the tarvelo-web they start.
import { execFileSync, spawn } from 'node:child_process';

// The value of --NAME on the command line; a missing one is an error unless optional.
export function arg(name, optional = false) {
  const i = process.argv.indexOf(`--${name}`);
  if (i < 0 || !process.argv[i + 1]) {
    if (optional) return null;
    throw new Error(`--${name} is required`);
  }
  return process.argv[i + 1];
}

export function step(text) {
  console.log(`- ${text}`);
}

// Runs SQL on a SQLite file through the sqlite3 shell, as another program would.
export function sqlite(file, statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', file, statement], { encoding: 'utf8' }).trim();
}

// Starts tarvelo-web with the profile in `dir` and resolves to { child, port } once it listens.
export function startWeb(binary, args, dir) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, {
      env: { ...process.env, SARMELANTO_INI_DIR: dir },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let out = '';
    const timer = setTimeout(() => reject(new Error(`tarvelo-web did not start: ${out}`)), 10000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /escuchando en el puerto (\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ child, port: Number(m[1]) });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`tarvelo-web ended with ${code}: ${out}`));
    });
  });
}

// Stops a service startWeb started, as a service manager does (SIGTERM), once it has ended.
export function stopWeb(server) {
  return new Promise((resolve) => {
    if (!server || server.child.exitCode !== null) return resolve();
    server.child.removeAllListeners('exit');
    server.child.once('exit', () => resolve());
    server.child.kill('SIGTERM');
  });
}

// Runs a test's main, then its clean-up whatever happened, and ends the process with 1 when main
// failed.
export async function runTest(main, cleanUp) {
  let status = 0;
  try {
    await main();
  } catch (e) {
    console.error(e);
    status = 1;
  } finally {
    await cleanUp();
  }
  process.exit(status);
}
