// The window stays alive while a long command runs: during the import of a large export the page
// still answers script calls, its timer ticks, the screen repaints and the dialog shows its busy
// label; replies keep the order of their commands.
import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, check, createOpenCapsule, equal, invokeValue, mainText, ORIGIN, pageReady, startSession, waitFor } from './harness.mjs';
import { writeLargeExport } from './largeExport.mjs';

const EXPORT_MB = 64;

// The native file dialog cannot be answered under automation: the page's request for it is
// taken before the bridge sees it and answered with `path`. Everything else goes to the shell.
const answerFileDialogWith = (browser, path) =>
  browser.execute((chosen) => {
    window.addEventListener(
      'quillmere:command',
      (event) => {
        if (event.detail?.name !== 'plugin:dialog|open') return;
        event.stopImmediatePropagation();
        const detail = { id: event.detail.id, reply: JSON.stringify({ ok: chosen }) };
        document.dispatchEvent(new CustomEvent('quillmere:command-reply', { detail }));
      },
      true,
    );
  }, path);

// A counter drawn on top of the page every 50 ms, and when the import was sent and answered.
const instrument = (browser) =>
  browser.execute(() => {
    const counter = document.createElement('div');
    counter.style.cssText =
      'position:fixed;left:0;top:0;z-index:2147483647;font:48px monospace;background:#fff;color:#000;padding:4px';
    document.body.appendChild(counter);
    window.__ticks = 0;
    setInterval(() => {
      window.__ticks += 1;
      counter.textContent = String(window.__ticks);
    }, 50);
    window.__import = { id: null, sentAt: null, answeredAt: null };
    document.addEventListener('quillmere:command', (event) => {
      if (event.detail?.name !== 'import_ai_export') return;
      window.__import.id = event.detail.id;
      window.__import.sentAt = Date.now();
    });
    document.addEventListener('quillmere:command-reply', (event) => {
      if (event.detail?.id === window.__import.id) window.__import.answeredAt = Date.now();
    });
  });

// The window's pixels as the X server holds them.
function windowPixels(rect) {
  const shot = spawnSync('import', ['-window', 'root', '-crop', `${rect.width}x${rect.height}+${rect.x}+${rect.y}`, '+repage', '-depth', '8', 'rgb:-'], {
    maxBuffer: 64 * 1024 * 1024,
  });
  if (shot.status !== 0) throw new Error(`screen capture: ${shot.stderr}`);
  return shot.stdout;
}

function savePng(pixels, rect, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const size = `${rect.width}x${rect.height}`;
  const png = spawnSync('convert', ['-size', size, '-depth', '8', 'rgb:-', join(ARTIFACTS, name)], { input: pixels });
  if (png.status !== 0) throw new Error(`screenshot: ${png.stderr}`);
}

export default async function run() {
  const session = await startSession('responsive');
  let browser;
  try {
    browser = await session.openApp();
    await pageReady(browser);
    await createOpenCapsule(browser, 'Heavy Capsule', 'heavy.db');
    const exportFile = join(session.work, 'conversations.json');
    const generated = writeLargeExport(exportFile, EXPORT_MB);

    await check(`while a ${EXPORT_MB} MB import runs the page answers, ticks, repaints and shows "Importing..."`, async () => {
      await browser.url(`${ORIGIN}/library`);
      await pageReady(browser);
      await answerFileDialogWith(browser, exportFile);
      await instrument(browser);
      // WebKit takes a moment to show a page layer the first time; the screen is live before the import.
      const rect = await browser.getWindowRect();
      const first = windowPixels(rect);
      await waitFor('the counter on the screen', () => !windowPixels(rect).equals(first));
      await browser.$('button[aria-label="Import AI export"]').click();
      const start = await browser.$('button=Import Export');
      await start.waitForClickable({ timeout: 20000 });
      await start.click();

      // Until the page has its reply: script calls, each followed by a capture of the screen.
      const probes = [];
      const frames = [];
      const deadline = Date.now() + 180000;
      for (;;) {
        const sent = Date.now();
        const seen = await browser.execute(() => ({
          ticks: window.__ticks,
          busy: [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Importing...'),
          answeredAt: window.__import.answeredAt,
        }));
        probes.push({ sent, answered: Date.now(), ...seen });
        if (seen.answeredAt) break;
        if (Date.now() > deadline) throw new Error('the import was never answered');
        frames.push({ before: Date.now(), pixels: windowPixels(rect), after: Date.now(), busy: seen.busy });
      }
      // What the user saw while it ran, written out once it is over (encoding takes a while).
      const busyFrame = frames.findLast((f) => f.busy);
      if (busyFrame) savePng(busyFrame.pixels, rect, 'e2e-import-busy.png');
      const { sentAt, answeredAt } = await browser.execute(() => window.__import);
      // A frozen main loop would answer every call made meanwhile only after the import.
      const during = probes.filter((p) => p.sent > sentAt && p.answered < answeredAt && p.busy);
      if (during.length < 3) {
        const timeline = probes.map((p) => `${p.sent - sentAt}..${p.answered - sentAt}${p.busy ? ' busy' : ''}`).join(', ');
        throw new Error(`${during.length} script calls answered with "Importing..." shown during the ${answeredAt - sentAt} ms import: ${timeline}`);
      }
      if (during.at(-1).ticks <= during[0].ticks) throw new Error(`the page timer stood still at ${during[0].ticks}`);
      const inside = frames.filter((f) => f.before > sentAt && f.after < answeredAt);
      if (!inside.some((f) => !f.pixels.equals(inside[0].pixels))) {
        throw new Error(`the window did not repaint during the import (${inside.length} captures)`);
      }

      await waitFor('the imported conversations in the Library', async () => (await mainText(browser)).includes('ChatGPT'), 60000);
      const status = await invokeValue(browser, 'get_index_status');
      equal(status.indexed_docs, generated.messages, 'indexed messages');
    });

    await check('replies keep the order of their commands, whatever answers them', async () => {
      const order = await browser.executeAsync((done) => {
        const sent = [];
        const answered = [];
        const names = ['rebuild_fulltext_index', 'get_capsule_status', 'nope', 'plugin:dialog|save', 'list_projects', 'get_index_status'];
        document.addEventListener('quillmere:command-reply', (event) => {
          if (!sent.includes(event.detail.id)) return;
          answered.push(event.detail.id);
          if (answered.length === sent.length) done({ sent, answered });
        });
        let id = 900000;
        for (let round = 0; round < 5; round++) {
          for (const name of names) {
            const detail = { id: ++id, name, args: '{}' };
            sent.push(detail.id);
            document.dispatchEvent(new CustomEvent('quillmere:command', { detail }));
          }
        }
      });
      equal(order.answered, order.sent, 'reply order');
    });
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    session.stop();
  }
}
