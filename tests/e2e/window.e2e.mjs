// The real window, driven through WebKitWebDriver: the page, its policy, routes, the command
// bridge, navigation limits, downloads and local storage across a restart.
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const root = resolve(import.meta.dirname, '../..');
const require = createRequire(join(root, 'ui/package.json'));
const { remote } = await import(pathToFileURL(require.resolve('webdriverio')).href);

const APP = join(root, 'build/quillmere');
const ORIGIN = 'app://localhost';
const work = mkdtempSync(join(tmpdir(), 'quillmere-e2e-'));
const env = {
  ...process.env,
  HOME: join(work, 'home'),
  XDG_DATA_HOME: join(work, 'data'),
  XDG_CONFIG_HOME: join(work, 'config'),
  XDG_CACHE_HOME: join(work, 'cache'),
};
delete env.QUILLMERE_DGX_COMPAT;

// The policy the entry page must carry: the ten directives, the build's script hashes in script-src.
function expectedPolicy() {
  const dist = join(root, 'ui/dist');
  const scripts = [];
  const walk = (dir, prefix) => {
    for (const name of readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      if (name.name === '.vite') continue;
      if (name.isDirectory()) walk(join(dir, name.name), `${prefix}${name.name}/`);
      else if (/\.m?js$/.test(name.name)) scripts.push(join(dir, name.name));
    }
  };
  walk(dist, '/');
  const hashes = scripts.map((f) => `'sha256-${createHash('sha256').update(readFileSync(f)).digest('base64')}'`);
  return [
    "default-src 'self'",
    ["script-src 'self'", ...hashes].join(' '),
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' asset: app://localhost data: blob:",
    "media-src 'self' asset: app://localhost data: blob:",
    "font-src 'self' data:",
    "connect-src 'self' ipc: app://localhost http://localhost:* http://127.0.0.1:* https://api.openai.com https://api.anthropic.com https://api.x.ai",
    "object-src 'none'",
    "base-uri 'none'",
    "frame-ancestors 'none'",
  ].join('; ');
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

// Generous deadlines: a loaded machine starts web processes slowly.
async function waitFor(what, check, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const port = await freePort();
// Its own process group, so that stopping it also stops every app it launched.
const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, detached: true, stdio: ['ignore', 'ignore', 'inherit'] });
const stopDriver = () => {
  try {
    process.kill(-driver.pid, 'SIGTERM');
  } catch {}
};
process.on('exit', stopDriver);
await waitFor('WebKitWebDriver', () =>
  fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false),
);

function openApp() {
  return remote({
    hostname: '127.0.0.1',
    port,
    path: '/',
    logLevel: 'error',
    capabilities: {
      browserName: 'quillmere',
      'wdio:enforceWebDriverClassic': true,
      'webkitgtk:browserOptions': { binary: APP, args: ['--automation'] },
    },
  });
}

async function pageReady(browser) {
  await waitFor('the page to show the capsule status', async () => {
    const text = await browser.execute(() => document.querySelector('[data-testid="capsule-status"]')?.textContent ?? '');
    return text && !text.startsWith('Checking');
  }, 30000);
}

// The page's own command wrapper: the build keeps it in a chunk of its own (assets/invoke-*.js),
// and importing that address in the page gives the very module instance the page uses.
const invokeChunk = `/assets/${readdirSync(join(root, 'ui/dist/assets')).find((f) => /^invoke-.*\.js$/.test(f))}`;
function invokeInPage(browser, name, args) {
  return browser.executeAsync(
    (chunk, name, args, done) => {
      import(chunk)
        .then((m) => m.invokeCommand(name, args))
        .then((value) => done({ value }), (reason) => done({ rejected: reason, type: typeof reason }));
    },
    invokeChunk,
    name,
    args,
  );
}

const results = [];
async function check(name, body) {
  try {
    await body();
    results.push(true);
    console.log(`ok - ${name}`);
  } catch (e) {
    results.push(false);
    console.log(`not ok - ${name}\n  ${e && e.stack ? e.stack.split('\n').slice(0, 3).join('\n  ') : e}`);
  }
}

function equal(actual, expected, what) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${what}: expected ${b}, got ${a}`);
}

let browser;
try {
  browser = await openApp();
  const marker = `kept-${Date.now()}`;

  await check('the page loads from app://localhost and shows the capsule status through the bridge', async () => {
    await pageReady(browser);
    equal(await browser.getUrl(), `${ORIGIN}/`, 'address');
    equal(await browser.$('h1').getText(), 'Quillmere', 'heading');
    equal(await browser.$('[data-testid="capsule-status"]').getText(), 'No capsule open', 'status');
    await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    // The driver's own snapshot of the view comes out blank under Xvfb; the X screen shows the window.
    const shot = spawnSync('import', ['-window', 'root', join(root, 'test-artifacts/e2e-window.png')]);
    if (shot.status !== 0) throw new Error(`screenshot: ${shot.stderr}`);
  });

  await check('responses carry the content type and the policy of the application context', async () => {
    const served = await browser.executeAsync((done) => {
      const script = document.querySelector('script[type="module"]').getAttribute('src');
      Promise.all([fetch('/'), fetch(script)]).then(
        ([page, js]) =>
          done({
            policy: page.headers.get('content-security-policy'),
            pageType: page.headers.get('content-type'),
            scriptType: js.headers.get('content-type'),
          }),
        (e) => done({ error: String(e) }),
      );
    });
    equal(served.policy, expectedPolicy(), 'policy');
    equal(served.pageType, 'text/html; charset=utf-8', 'page type');
    equal(served.scriptType, 'text/javascript; charset=utf-8', 'script type');
  });

  await check('the policy refuses outside connections', async () => {
    const outcome = await browser.executeAsync((done) => {
      fetch('https://example.com/').then(() => done('fetched'), (e) => done(`refused: ${e}`));
    });
    if (!String(outcome).startsWith('refused')) throw new Error(`outside fetch: ${outcome}`);
  });

  await check('the command wrapper resolves values and rejects an unknown command with plain text', async () => {
    equal(await invokeInPage(browser, 'get_capsule_status', {}), {
      value: { is_open: false, path: null, opened_at: null },
    }, 'status');
    // A reply object with an `error` key would read as a driver error, hence `rejected`.
    equal(await invokeInPage(browser, 'nope', {}), { rejected: 'Command nope not found', type: 'string' }, 'unknown');
    const bad = await invokeInPage(browser, 'plugin:dialog|save', {});
    equal(bad.rejected, 'Command plugin:dialog|save not allowed by the permission set', 'plugin');
    const badOptions = await invokeInPage(browser, 'plugin:dialog|open', { options: { multiple: 'yes' } });
    equal(badOptions.rejected,
      'invalid args `options` for command `plugin:dialog|open`: invalid type: string "yes", expected a boolean', 'options');
  });

  await check('a reload of a deep route serves the entry page', async () => {
    await browser.url(`${ORIGIN}/lab/3`);
    await pageReady(browser);
    await browser.refresh();
    await pageReady(browser);
    equal(await browser.execute(() => location.pathname), '/lab/3', 'path');
    equal(await browser.$('h1').getText(), 'Quillmere', 'heading');
  });

  await check('a navigation to an outside address is refused', async () => {
    await browser.url(`${ORIGIN}/`);
    await pageReady(browser);
    await browser.execute(() => {
      window.__stay = true;
      location.href = 'https://example.com/';
    });
    // A refused navigation leaves no trace to wait for; give it the time a load would start in.
    const started = Date.now();
    await waitFor('a second to pass on the same page', async () => {
      const here = await browser.execute(() => ({ href: location.href, stay: window.__stay === true }));
      if (!here.stay || here.href !== `${ORIGIN}/`) throw new Error(`navigated to ${here.href}`);
      return Date.now() - started > 1000;
    });
  });

  await check('a download from the page is saved to the download folder', async () => {
    await browser.execute(() => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob(['dataset line\n'], { type: 'text/plain' }));
      link.download = 'e2e-export.txt';
      document.body.appendChild(link);
      link.click();
    });
    const saved = join(env.HOME, 'Downloads', 'e2e-export.txt');
    await waitFor('the downloaded file', () => existsSync(saved) && readFileSync(saved, 'utf8') === 'dataset line\n');
  });

  await check('local storage survives an app restart', async () => {
    await browser.execute((value) => localStorage.setItem('quillmere.e2e', value), marker);
    await browser.deleteSession();
    browser = await openApp();
    await pageReady(browser);
    equal(await browser.execute(() => localStorage.getItem('quillmere.e2e')), marker, 'stored value');
  });
} catch (e) {
  results.push(false);
  console.log(`not ok - session: ${e && e.stack ? e.stack : e}`);
} finally {
  if (browser) await browser.deleteSession().catch(() => {});
  stopDriver();
  rmSync(work, { recursive: true, force: true });
}

const passed = results.filter(Boolean).length;
const failed = results.length - passed;
console.log(`e2e: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
