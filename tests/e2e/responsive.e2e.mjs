// The window stays alive while a long command runs: during the import of a large export the page
// still answers script calls, its timer ticks, the screen repaints and the dialog shows its busy
// label; commands queued behind it run, and answer, in the order they were sent.
import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, check, createOpenCapsule, equal, invokeValue, mainText, ORIGIN, pageReady, startSession, waitFor, windowPixels, windowPixelsLater } from './harness.mjs';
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

function savePng(pixels, rect, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const size = `${rect.width}x${rect.height}`;
  const png = spawnSync('convert', ['-size', size, '-depth', '8', 'rgb:-', join(ARTIFACTS, name)], { input: pixels });
  if (png.status !== 0) throw new Error(`screenshot: ${png.stderr}`);
}

const duringImport = ({ probes, sentAt, answeredAt }) => probes.filter((p) => p.sent > sentAt && p.answered < answeredAt && p.busy);
const framesInside = ({ frames, sentAt, answeredAt }) => frames.filter((f) => f.before > sentAt && f.after < answeredAt);

// Imports `file` through the Library's dialog; until the page has its reply, script calls and,
// beside them, captures of the screen (a capture can take seconds on a loaded machine, so the
// calls do not wait for it).
async function importWatched(browser, file) {
  await browser.url(`${ORIGIN}/library`);
  await pageReady(browser);
  await answerFileDialogWith(browser, file);
  await instrument(browser);
  // WebKit takes a moment to show a new layer (the counter, the dialog) the first time; the
  // screen is live again before the import starts.
  const rect = await browser.getWindowRect();
  const screenLive = () => {
    let last = windowPixels(rect);
    return waitFor('the screen to follow the page', () => {
      const now = windowPixels(rect);
      const changed = !now.equals(last);
      last = now;
      return changed;
    });
  };
  await screenLive();
  await browser.$('button[aria-label="Import AI export"]').click();
  const start = await browser.$('button=Import Export');
  await start.waitForClickable({ timeout: 20000 });
  await screenLive();
  await start.click();

  const probes = [];
  const frames = [];
  let answered = false;
  // A new capture every 300 ms, at most three at a time.
  const capturing = (async () => {
    const inFlight = new Set();
    while (!answered) {
      const before = Date.now();
      const busy = probes.at(-1)?.busy ?? false;
      const shot = windowPixelsLater(rect).then((pixels) => {
        frames.push({ before, pixels, after: Date.now(), busy });
        inFlight.delete(shot);
      });
      inFlight.add(shot);
      await new Promise((r) => setTimeout(r, 300));
      if (inFlight.size >= 3) await Promise.race(inFlight);
    }
    await Promise.all(inFlight);
    frames.sort((a, b) => a.before - b.before);
  })();
  const deadline = Date.now() + 180000;
  try {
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
      await new Promise((r) => setTimeout(r, 50));
    }
  } finally {
    answered = true;
    await capturing;
  }
  const { sentAt, answeredAt } = await browser.execute(() => window.__import);
  const watched = { rect, probes, frames, sentAt, answeredAt };
  return { ...watched, conclusive: duringImport(watched).length >= 3 && framesInside(watched).length >= 2 };
}

export default async function run() {
  const session = await startSession('responsive');
  let browser;
  try {
    browser = await session.openApp();
    await pageReady(browser);
    await createOpenCapsule(browser, 'Heavy Capsule', 'heavy.db');
    await check(`while a ${EXPORT_MB} MB import runs the page answers, ticks, repaints and shows "Importing..."`, async () => {
      // One import watched from the page and the screen. A loaded machine captures the screen
      // slowly: when too few calls or captures fall inside the import to tell, a fresh capsule
      // imports an export twice the size, up to twice.
      let watched;
      let generated;
      for (let round = 0, megabytes = EXPORT_MB; ; round++, megabytes *= 2) {
        if (round > 0) {
          console.log(`# too little seen during the import; again with ${megabytes} MB`);
          await createOpenCapsule(browser, `Heavy Capsule ${round}`, `heavy-${round}.db`);
        }
        const exportFile = join(session.work, `conversations-${round}.json`);
        generated = writeLargeExport(exportFile, megabytes);
        watched = await importWatched(browser, exportFile);
        if (watched.conclusive || round === 2) break;
      }
      const { probes, frames, sentAt, answeredAt } = watched;
      // What the user saw while it ran, written out once it is over (encoding takes a while).
      const busyFrame = frames.findLast((f) => f.busy);
      if (busyFrame) savePng(busyFrame.pixels, watched.rect, 'e2e-import-busy.png');
      // A frozen main loop would answer every call made meanwhile only after the import.
      const during = duringImport(watched);
      if (during.length < 3) {
        const timeline = probes.map((p) => `${p.sent - sentAt}..${p.answered - sentAt}${p.busy ? ' busy' : ''}`).join(', ');
        throw new Error(`${during.length} script calls answered with "Importing..." shown during the ${answeredAt - sentAt} ms import: ${timeline}`);
      }
      if (during.at(-1).ticks <= during[0].ticks) throw new Error(`the page timer stood still at ${during[0].ticks}`);
      const inside = framesInside(watched);
      if (!inside.some((f) => !f.pixels.equals(inside[0].pixels))) {
        const times = frames.map((f) => `${f.before - sentAt}${f.pixels.equals(inside[0]?.pixels ?? Buffer.alloc(0)) ? '=' : ''}`);
        throw new Error(`the window did not repaint during the ${answeredAt - sentAt} ms import (captures at ${times.join(', ')})`);
      }

      await waitFor('the imported conversations in the Library', async () => (await mainText(browser)).includes('ChatGPT'), 60000);
      const status = await invokeValue(browser, 'get_index_status');
      equal(status.indexed_docs, generated.messages, 'indexed messages');
    });

    await check('commands queued behind a long one run and answer in the order they were sent', async () => {
      // Queued behind a full rebuild the burst takes a while; a second run of it would mix replies.
      await browser.setTimeout({ script: 300000 });
      const burst = await browser.executeAsync((done) => {
        if (window.__burst) return done({ again: true });
        window.__burst = true;
        const sent = [];
        const replies = new Map();
        document.addEventListener('quillmere:command-reply', (event) => {
          const { id, reply } = event.detail ?? {};
          if (!sent.some((s) => s.id === id) || replies.has(id)) return;
          replies.set(id, JSON.parse(reply));
          if (replies.size === sent.length) done({ sent, answered: [...replies.keys()], replies: Object.fromEntries(replies) });
        });
        const send = (name, args = {}) => {
          const detail = { id: 900000 + sent.length, name, args: JSON.stringify(args) };
          sent.push({ id: detail.id, name });
          document.dispatchEvent(new CustomEvent('quillmere:command', { detail }));
        };
        send('rebuild_fulltext_index');
        for (let round = 0; round < 5; round++) {
          send('create_project', { name: `Order ${round}` });
          send('nope');
          send('plugin:dialog|save');
          send('list_projects');
        }
      });
      if (burst.again) throw new Error('the burst ran twice');
      equal(burst.answered, burst.sent.map((s) => s.id), 'reply order');
      // Each list holds exactly the projects created before it in the burst.
      const lists = burst.sent.filter((s) => s.name === 'list_projects');
      lists.forEach(({ id }, round) => {
        const names = burst.replies[id].ok.map((p) => p.name).filter((n) => n.startsWith('Order '));
        equal(names.sort(), Array.from({ length: round + 1 }, (_, k) => `Order ${k}`), `projects listed in round ${round}`);
      });
      equal(burst.replies[burst.sent[2].id], { error: 'Command nope not found' }, 'unknown command');
      equal(burst.replies[burst.sent[3].id], { error: 'Command plugin:dialog|save not allowed by the permission set' }, 'refused plugin');
    });
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    session.stop();
  }
}
