// The window's main loop during the import of a large generated export (QM_BENCH_IMPORT_MB, default
// 300): the real app under Xvfb, driven by WebKitWebDriver. Window queries are made back to back;
// the app's main loop answers each (no page script is involved), so the slowest one bounds the
// longest stall. The same queries on the idle window first show what the machine itself adds; the
// page's longest gap between two frames during the import is printed beside them.
import { join } from 'node:path';
import { createOpenCapsule, invokeChunk, ORIGIN, pageReady, startSession } from '../tests/e2e/harness.mjs';
import { writeLargeExport } from '../tests/e2e/largeExport.mjs';

const megabytes = Number(process.env.QM_BENCH_IMPORT_MB || 300);
const IDLE_MS = 3000;

// Round trips of window queries until `done` says so (asked every tenth query).
async function windowQueries(browser, done) {
  const times = [];
  for (let i = 1; ; i++) {
    const sent = performance.now();
    await browser.getWindowRect();
    times.push(performance.now() - sent);
    if (i % 10 === 0 && (await done())) break;
  }
  times.sort((a, b) => a - b);
  const half = times.length >> 1;
  const median = times.length % 2 ? times[half] : (times[half - 1] + times[half]) / 2;
  return { longest: times.at(-1), median, count: times.length };
}

const session = await startSession('stall-bench');
let browser;
try {
  browser = await session.openApp();
  await pageReady(browser);
  await createOpenCapsule(browser, 'Bench Capsule', 'bench.db');
  const file = join(session.work, 'conversations.json');
  const generated = writeLargeExport(file, megabytes);
  await browser.url(`${ORIGIN}/library`);
  await pageReady(browser);
  // The page's own start-up is not the import's doing.
  await new Promise((r) => setTimeout(r, 2000));
  const idleUntil = performance.now() + IDLE_MS;
  const idle = await windowQueries(browser, async () => performance.now() > idleUntil);

  await browser.execute(
    (chunk, path) => {
      window.__bench = { frameGap: 0, started: performance.now(), finished: null, error: null };
      let last = performance.now();
      const frame = (now) => {
        window.__bench.frameGap = Math.max(window.__bench.frameGap, now - last);
        last = now;
        if (window.__bench.finished === null) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      import(chunk)
        .then((m) => m.invokeCommand('import_ai_export', { provider: 'chatgpt', path }))
        .then(
          () => (window.__bench.finished = performance.now()),
          (e) => {
            window.__bench.error = String(e);
            window.__bench.finished = performance.now();
          },
        );
    },
    invokeChunk(),
    file,
  );
  let bench;
  const busy = await windowQueries(browser, async () => {
    bench = await browser.execute(() => window.__bench);
    return bench.finished !== null;
  });
  if (bench.error) throw new Error(`import failed: ${bench.error}`);
  const ms = (v) => `${v.toFixed(0)} ms`;
  console.log(
    `window during import: ${(generated.bytes / 2 ** 20).toFixed(0)} MB export, ${generated.messages} messages, ` +
      `import ${((bench.finished - bench.started) / 1000).toFixed(2)} s; longest main-loop stall ${ms(busy.longest)} ` +
      `(target <= 100 ms; idle window ${ms(idle.longest)}), median window query ${busy.median.toFixed(1)} ms over ` +
      `${busy.count} queries, longest gap between page frames ${ms(bench.frameGap)}`,
  );
} finally {
  if (browser) await browser.deleteSession().catch(() => {});
  session.stop();
}
