// The real window, driven through WebKitWebDriver: the page, its policy, routes, the command
// bridge, navigation limits, downloads and local storage across a restart.
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  check,
  equal,
  headerText,
  invokeInPage,
  ORIGIN,
  pageProcesses,
  pageReady,
  procFile,
  root,
  startSession,
  waitFor,
} from './harness.mjs';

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

// The environment of the web process that shows this session's page.
function pageProcessEnv(home) {
  const [page] = pageProcesses(home);
  if (!page) throw new Error('no web process of this session');
  const pairs = procFile(page, 'environ').split('\0').filter(Boolean);
  return Object.fromEntries(pairs.map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]));
}

export default async function run() {
  const session = await startSession('window');
  let browser;
  try {
    browser = await session.openApp();
    const marker = `kept-${Date.now()}`;

    await check('the page loads from app://localhost and reaches the back end through the bridge', async () => {
      await pageReady(browser);
      equal(await browser.getUrl(), `${ORIGIN}/`, 'address');
      equal(await browser.getTitle(), 'Quillmere', 'title');
      equal(await invokeInPage(browser, 'get_capsule_status'), { value: { is_open: false, path: null, opened_at: null } }, 'status');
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

    await check('without a GPU the page paints on the CPU, its frames come without the DMA-BUF renderer, and the toolkit\'s GL switch stays in the app', async () => {
      const gpu = existsSync('/dev/dri') && readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
      const env = pageProcessEnv(session.env.HOME);
      const cpu = process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ?? (gpu ? null : '1');
      const noDmabuf = process.env.WEBKIT_DISABLE_DMABUF_RENDERER ?? (gpu ? null : '1');
      equal(env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ?? null, cpu, 'CPU painting');
      equal(env.WEBKIT_DISABLE_DMABUF_RENDERER ?? null, noDmabuf, 'DMA-BUF renderer');
      // Set only while the display opens: what the app starts later runs with the user's own.
      equal(env.GDK_GL ?? null, process.env.GDK_GL ?? null, 'toolkit GL switch');
    });

    await check('the page process loads the window\'s extension, and its heap is not collected whole on every collection', async () => {
      const [page] = pageProcesses(session.env.HOME);
      if (!procFile(page, 'maps').includes('/page-extension/libquillmere_page.so')) throw new Error('extension not loaded');
      const env = pageProcessEnv(session.env.HOME);
      equal(env.JSC_alwaysDoFullCollection ?? null, process.env.JSC_alwaysDoFullCollection ?? null, 'whole-heap collections');
    });

    await check('the policy refuses outside connections', async () => {
      const outcome = await browser.executeAsync((done) => {
        fetch('https://example.com/').then(() => done('fetched'), (e) => done(`refused: ${e}`));
      });
      if (!String(outcome).startsWith('refused')) throw new Error(`outside fetch: ${outcome}`);
    });

    await check('the command wrapper resolves values and rejects an unknown command with plain text', async () => {
      // A reply object with an `error` key would read as a driver error, hence `rejected`.
      equal(await invokeInPage(browser, 'nope', {}), { rejected: 'Command nope not found', type: 'string' }, 'unknown');
      const bad = await invokeInPage(browser, 'plugin:dialog|save', {});
      equal(bad.rejected, 'Command plugin:dialog|save not allowed by the permission set', 'plugin');
      const badOptions = await invokeInPage(browser, 'plugin:dialog|open', { options: { multiple: 'yes' } });
      equal(
        badOptions.rejected,
        'invalid args `options` for command `plugin:dialog|open`: invalid type: string "yes", expected a boolean',
        'options',
      );
    });

    await check('a reload of a deep route serves the entry page and keeps the route', async () => {
      await browser.url(`${ORIGIN}/lab/3`);
      await pageReady(browser);
      await browser.refresh();
      await pageReady(browser);
      equal(await browser.execute(() => location.pathname), '/lab/3', 'path');
      equal(await headerText(browser), ['Lab', 'Work · Chat, prompts, and runs'], 'header');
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

    await check('a web link the user clicks opens in their browser, which runs with the environment the app was started with', async () => {
      // A stand-in browser, the default for https links in this session's home, writes what it got.
      const opened = join(session.work, 'browser-opened');
      const browserScript = join(session.work, 'browser.sh');
      writeFileSync(browserScript, `#!/bin/sh\n{ echo "$1"; env; } > "${opened}.part" && mv "${opened}.part" "${opened}"\n`);
      chmodSync(browserScript, 0o755);
      mkdirSync(join(session.env.XDG_DATA_HOME, 'applications'), { recursive: true });
      writeFileSync(
        join(session.env.XDG_DATA_HOME, 'applications', 'e2e-browser.desktop'),
        `[Desktop Entry]\nType=Application\nName=E2E Browser\nExec=${browserScript} %u\nMimeType=x-scheme-handler/https;\n`,
      );
      mkdirSync(session.env.XDG_CONFIG_HOME, { recursive: true });
      writeFileSync(join(session.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=e2e-browser.desktop\n');
      await browser.execute(() => {
        const link = document.createElement('a');
        link.id = 'e2e-web-link';
        link.href = 'https://example.com/e2e';
        link.textContent = 'a web link';
        document.body.prepend(link);
      });
      await (await browser.$('#e2e-web-link')).click();
      await waitFor('the stand-in browser', () => existsSync(opened));
      const [uri, ...lines] = readFileSync(opened, 'utf8').trim().split('\n');
      equal(uri, 'https://example.com/e2e', 'address');
      const env = Object.fromEntries(lines.map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]));
      equal(env.HOME, session.env.HOME, 'home');
      for (const name of ['WEBKIT_SKIA_ENABLE_CPU_RENDERING', 'WEBKIT_DISABLE_DMABUF_RENDERER', 'JSC_alwaysDoFullCollection', 'GDK_GL'])
        equal(env[name] ?? null, session.env[name] ?? null, name);
      await browser.execute(() => document.getElementById('e2e-web-link')?.remove());
    });

    await check('a download from the page is saved to the download folder', async () => {
      await browser.execute(() => {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob(['dataset line\n'], { type: 'text/plain' }));
        link.download = 'e2e-export.txt';
        document.body.appendChild(link);
        link.click();
      });
      const saved = join(session.env.HOME, 'Downloads', 'e2e-export.txt');
      await waitFor('the downloaded file', () => existsSync(saved) && readFileSync(saved, 'utf8') === 'dataset line\n');
    });

    await check('local storage survives an app restart', async () => {
      await browser.execute((value) => localStorage.setItem('quillmere.e2e', value), marker);
      await browser.deleteSession();
      browser = await session.openApp();
      await pageReady(browser);
      equal(await browser.execute(() => localStorage.getItem('quillmere.e2e')), marker, 'stored value');
    });
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    session.stop();
  }
}
