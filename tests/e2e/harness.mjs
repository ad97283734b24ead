// Shared pieces of the end-to-end tests: a WebKitWebDriver of its own per session, the app
// started by it with temporary home and data folders, checks that report "ok"/"not ok", and
// screenshots of the X screen.
import { execFile, spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

export const root = resolve(import.meta.dirname, '../..');
const require = createRequire(join(root, 'ui/package.json'));
const { remote } = await import(pathToFileURL(require.resolve('webdriverio')).href);

// QM_APP runs another build of the app (a benchmark alternating two binaries).
export const APP = process.env.QM_APP || join(root, 'build/quillmere');
export const ORIGIN = 'app://localhost';
export const ARTIFACTS = join(root, 'test-artifacts');

// Generous deadlines: a loaded machine starts web processes slowly.
export async function waitFor(what, check, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

// One driver with its own folders; every app it starts sees them. `requestTimeoutMs` bounds each
// request to the driver (the benchmarks wait on pages that block for minutes).
export async function startSession(name, { requestTimeoutMs = 120000 } = {}) {
  const work = mkdtempSync(join(tmpdir(), `quillmere-e2e-${name}-`));
  const env = {
    ...process.env,
    HOME: join(work, 'home'),
    XDG_DATA_HOME: join(work, 'data'),
    XDG_CONFIG_HOME: join(work, 'config'),
    XDG_CACHE_HOME: join(work, 'cache'),
  };
  delete env.QUILLMERE_DGX_COMPAT;
  const port = await freePort();
  // Its own process group, so that stopping it also stops every app it launched.
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, detached: true, stdio: ['ignore', 'ignore', 'inherit'] });
  const stopDriver = () => {
    try {
      process.kill(-driver.pid, 'SIGTERM');
    } catch {}
  };
  process.on('exit', stopDriver);
  await waitFor('WebKitWebDriver', () => fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false));
  return {
    env,
    work,
    openApp: () =>
      remote({
        hostname: '127.0.0.1',
        port,
        path: '/',
        logLevel: 'error',
        connectionRetryTimeout: requestTimeoutMs,
        capabilities: {
          browserName: 'quillmere',
          'wdio:enforceWebDriverClassic': true,
          'webkitgtk:browserOptions': { binary: APP, args: ['--automation'] },
        },
      }),
    stop() {
      stopDriver();
      // The app's web process may still be writing its shader cache for a moment.
      for (let attempt = 0; ; attempt++) {
        try {
          rmSync(work, { recursive: true, force: true });
          break;
        } catch (e) {
          if (attempt >= 20) throw e;
          spawnSync('sleep', ['0.25']);
        }
      }
    },
  };
}

// The web processes that show the pages of the app started with this home folder.
export function pageProcesses(home) {
  const pids = readdirSync('/proc').filter((p) => /^\d+$/.test(p));
  const apps = pids.filter((p) => procFile(p, 'comm').trim() === 'quillmere' && procFile(p, 'environ').split('\0').includes(`HOME=${home}`));
  return pids.filter(
    (p) => procFile(p, 'comm').startsWith('WebKitWebProces') && apps.includes(procFile(p, 'stat').split(') ')[1]?.split(' ')[1]),
  );
}

// A file of a process, empty when it has gone or cannot be read.
export function procFile(pid, file) {
  try {
    return readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return '';
  }
}

const results = [];

export async function check(name, body) {
  try {
    await body();
    results.push(true);
    console.log(`ok - ${name}`);
  } catch (e) {
    results.push(false);
    console.log(`not ok - ${name}\n  ${e && e.stack ? e.stack.split('\n').slice(0, 3).join('\n  ') : e}`);
  }
}

export function fail(name, e) {
  results.push(false);
  console.log(`not ok - ${name}: ${e && e.stack ? e.stack : e}`);
}

export function summary() {
  const passed = results.filter(Boolean).length;
  return { passed, failed: results.length - passed };
}

export function equal(actual, expected, what) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${what}: expected ${b}, got ${a}`);
}

// The page's own command wrapper: the build keeps it in a chunk of its own (assets/invoke-*.js),
// and importing that address in the page gives the very module instance the page uses.
export const invokeChunk = () =>
  `/assets/${readdirSync(join(root, 'ui/dist/assets')).find((f) => /^invoke-.*\.js$/.test(f))}`;

export function invokeInPage(browser, name, args = {}) {
  return browser.executeAsync(
    (chunk, name, args, done) => {
      import(chunk)
        .then((m) => m.invokeCommand(name, args))
        .then((value) => done({ value }), (reason) => done({ rejected: reason, type: typeof reason }));
    },
    invokeChunk(),
    name,
    args,
  );
}

export async function invokeValue(browser, name, args = {}) {
  const reply = await invokeInPage(browser, name, args);
  if ('rejected' in reply) throw new Error(`${name} failed: ${reply.rejected}`);
  return reply.value;
}

// A new capsule in the registry, created and open, as onboarding leaves it.
export async function createOpenCapsule(browser, name, file) {
  await invokeValue(browser, 'create_capsule_entry', { name, path: file, description: null, color: null });
  await invokeValue(browser, 'create_capsule', { path: file, passphrase: `${name} passphrase` });
}

// A client-side navigation, as a link inside the app makes it.
export const go = (browser, path) =>
  browser.execute((to) => {
    history.pushState({}, '', to);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);

// The frame is up and the capsule gate has decided what to show.
export async function pageReady(browser) {
  await waitFor('the frame to finish loading the capsules', () =>
    browser.execute(() => {
      const main = document.querySelector('main');
      return !!main && !!document.querySelector('nav') && !main.innerText.includes('Loading capsules');
    }),
    30000,
  );
}

// The text of the page's main area and of the header, as the user reads them.
export const mainText = (browser) => browser.execute(() => document.querySelector('main')?.innerText ?? '');
export const headerText = (browser) =>
  browser.execute(() => [
    document.querySelector('[data-testid="header-title"]')?.textContent ?? '',
    document.querySelector('[data-testid="header-context"]')?.textContent ?? '',
  ]);

export function heading(browser, text) {
  return browser.execute((t) => [...document.querySelectorAll('h1, h2')].some((h) => h.textContent === t), text);
}

// The window's pixels as the X server holds them.
const captureArgs = (rect) => ['-window', 'root', '-crop', `${rect.width}x${rect.height}+${rect.x}+${rect.y}`, '+repage', '-depth', '8', 'rgb:-'];

export function windowPixels(rect) {
  const shot = spawnSync('import', captureArgs(rect), { maxBuffer: 64 * 1024 * 1024 });
  if (shot.status !== 0) throw new Error(`screen capture: ${shot.stderr}`);
  return shot.stdout;
}

// The same capture without blocking the caller, for sampling the screen beside other work.
export function windowPixelsLater(rect) {
  return new Promise((resolve, reject) => {
    execFile('import', captureArgs(rect), { encoding: 'buffer', maxBuffer: 64 * 1024 * 1024 }, (error, stdout, stderr) =>
      error ? reject(new Error(`screen capture: ${stderr}`)) : resolve(stdout),
    );
  });
}

// The driver's own snapshot of the view comes out blank under Xvfb; the X screen shows the window.
export async function screenshot(browser, name) {
  await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  mkdirSync(ARTIFACTS, { recursive: true });
  const size = await browser.getWindowSize().catch(() => null);
  const crop = size ? ['-crop', `${size.width}x${size.height}+0+0`, '+repage'] : [];
  const shot = spawnSync('import', ['-window', 'root', ...crop, join(ARTIFACTS, name)]);
  if (shot.status !== 0) throw new Error(`screenshot: ${shot.stderr}`);
}
