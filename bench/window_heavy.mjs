// The window at a heavy user's scale: a generated export of QM_BENCH_CONVERSATIONS conversations
// (15,000 by default, about QM_BENCH_MESSAGES = 170,000 messages, one thread of QM_BENCH_LONG_TURNS =
// 1,800 messages whose answers run to about QM_BENCH_LONG_CHARS = 1,000 characters, one 5 MB answer,
// ten photographs) imported into one capsule, then the real app under Xvfb at 1280×800, driven by
// WebKitWebDriver. Prints the median of QM_BENCH_ROUNDS (default 5) rounds of each step against its
// target, with the machine's load; after the rounds a second export of QM_BENCH_DELETE_MESSAGES
// (100,000) messages is imported and deleted through the Library's dialog.
//
// Times are taken inside the page: from the step's start (a route change, a key, a click) to the
// frame after the page shows its result. "Longest frame gap" is the longest time between two frames
// while a step runs, which bounds the longest task on the page's main thread. The first screen is
// taken from the X server's pixels: the app started by itself, the window read every 10 ms or so
// until it shows more than one colour.
import { spawnSync } from 'node:child_process';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import {
  createOpenCapsule,
  go,
  invokeChunk,
  invokeValue,
  pageProcesses,
  pageReady,
  procFile,
  root,
  screenshot,
  startSession,
  waitFor,
  APP,
} from '../tests/e2e/harness.mjs';
import { startModelStub } from '../tests/e2e/modelStub.mjs';
import { HUGE_TITLE, LONG_TITLE, writeHeavyExport } from './heavyExport.mjs';

const ROUNDS = Number(process.env.QM_BENCH_ROUNDS || 5);
const SCALE = {
  conversations: Number(process.env.QM_BENCH_CONVERSATIONS || 15000),
  messages: Number(process.env.QM_BENCH_MESSAGES || 170000),
  longTurns: Number(process.env.QM_BENCH_LONG_TURNS || 1800),
  longAnswerChars: Number(process.env.QM_BENCH_LONG_CHARS || 1000),
};
const DELETE_MESSAGES = Number(process.env.QM_BENCH_DELETE_MESSAGES || 100000);
// Scrolling the long thread: this many pixels each frame, for at most this many frames.
const SCROLL_STEP = 600;
const SCROLL_FRAMES = 150;
const STEP_TIMEOUT = 180000;
const PROVIDERS_KEY = 'quillmere:model-providers:v1';
const SETTINGS_KEY = 'quillmere:control-settings:v1';

// In the page: one step at a time, watched frame by frame. `start` begins it (the action runs in the
// same task, right after the clock starts); the step ends at the first frame where its condition
// holds, and the frame gaps are watched for `settleMs` more.
function installProbe() {
  const conditions = {
    threadsShown: (title) => [...document.querySelectorAll('section[aria-label="Threads"]')].some((s) => s.textContent.includes(title)),
    messagesShown: (ids) => ids.some((id) => document.getElementById(`message-${id}`)),
    composerUsable: (ids) => {
      const field = document.querySelector('textarea[placeholder^="Message as"]');
      return !!field && !field.disabled && field.offsetParent !== null && ids.some((id) => document.getElementById(`message-${id}`));
    },
    projectGone: (name) => {
      const rows = [...document.querySelectorAll('section[aria-label="Library"] li')];
      return rows.length > 0 && !rows.some((li) => li.textContent.includes(name));
    },
    replyShown: (marker) =>
      [...document.querySelectorAll('article[aria-label="assistant message"]')].slice(-3).some((a) => a.textContent.includes(marker)),
    // Every thumbnail that has started to load (those near the visible area) shows its picture.
    thumbnailsShown: () =>
      document.querySelectorAll('[data-testid="thumbnail-loading"]').length === 0 &&
      [...document.querySelectorAll('main img')].some((img) => img.complete && img.naturalWidth > 0),
  };
  const actions = {
    route: (to) => {
      history.pushState({}, '', to);
      dispatchEvent(new PopStateEvent('popstate'));
    },
    click: (selector) => document.querySelector(selector).click(),
    clickText: ([selector, text]) => [...document.querySelectorAll(selector)].find((b) => b.textContent.trim() === text).click(),
    none: () => {},
  };
  window.__probe = {
    result: null,
    start(action, actionArg, condition, conditionArg, settleMs) {
      if (this.result) this.result.cancelled = true;
      const probe = { started: performance.now(), startedAt: performance.timeOrigin + performance.now(), shown: null, shownAt: null, gap: 0, done: false };
      this.result = probe;
      let last = probe.started;
      const frame = (now) => {
        if (probe.cancelled) return;
        probe.gap = Math.max(probe.gap, now - last);
        last = now;
        if (probe.shown === null && conditions[condition](conditionArg)) {
          // The frame that shows the result has been drawn once this task runs.
          setTimeout(() => {
            probe.shown = performance.now() - probe.started;
            probe.shownAt = performance.timeOrigin + performance.now();
          }, 0);
        }
        if (probe.shown !== null && now - probe.started > probe.shown + settleMs) probe.done = true;
        else requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      actions[action](actionArg);
    },
  };
  // The open thread's pane scrolled by `stepPx` each frame until its end or `frames` frames: the
  // time between frames, the first (before any scrolling) left out.
  window.__scroll = (stepPx, frames, done) => {
    let box = document.querySelector('[id^="message-"]');
    while (box && !/(auto|scroll)/.test(getComputedStyle(box).overflowY)) box = box.parentElement;
    if (!box) return done(null);
    box.scrollTop = 0;
    const gaps = [];
    let last = null;
    const frame = (now) => {
      if (last !== null) gaps.push(now - last);
      last = now;
      const end = box.scrollTop + box.clientHeight >= box.scrollHeight - 1;
      if (gaps.length >= frames || end) return done(gaps);
      box.scrollTop += stepPx;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  };
  // One key typed into a field: from the key event to the frame after it, and the frame gaps for a second.
  window.__keyProbe = null;
  document.addEventListener(
    'keydown',
    (event) => {
      if (!window.__keyArmed) return;
      window.__keyArmed = false;
      const probe = { frame: null, gap: 0, done: false };
      window.__keyProbe = probe;
      const typed = event.timeStamp;
      requestAnimationFrame(() => setTimeout(() => (probe.frame = performance.now() - typed), 0));
      let last = performance.now();
      const watch = (now) => {
        probe.gap = Math.max(probe.gap, now - last);
        last = now;
        if (now - typed > 1000) probe.done = true;
        else requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
    },
    true,
  );
}

// With QM_TURN_PHASES=1, where a chat turn's reply spends its time in the page: when the page has
// read the stub's answer, asked the back end to store it and had it stored, when the reply is in
// the page's DOM, the frames drawn meanwhile (start and length, up to the task after each) and the
// other commands answered meanwhile.
const TURN_PHASES = process.env.QM_TURN_PHASES === '1';
function installTurnPhases() {
  const now = () => performance.timeOrigin + performance.now();
  const phases = { armed: false, marker: null, marks: {}, frames: [], answers: [] };
  window.__turnPhases = phases;
  const mark = (name) => {
    if (phases.armed && !(name in phases.marks)) phases.marks[name] = now();
  };
  const read = Response.prototype.text;
  Response.prototype.text = function () {
    return read.call(this).then((text) => {
      if (this.url.endsWith('/api/chat')) mark('reply read');
      return text;
    });
  };
  const names = new Map();
  document.addEventListener('quillmere:command', (e) => {
    names.set(e.detail.id, e.detail.name);
    if (e.detail.name === 'append_message_to_session') mark('store asked');
  }, true);
  document.addEventListener('quillmere:command-reply', (e) => {
    const name = names.get(e.detail.id);
    names.delete(e.detail.id);
    if (name === 'append_message_to_session') mark('stored');
    else if (phases.armed) phases.answers.push([name, String(e.detail.reply ?? '').length, now()]);
  }, true);
  new MutationObserver(() => {
    if (!phases.armed || 'in the page' in phases.marks) return;
    const replies = [...document.querySelectorAll('article[aria-label="assistant message"]')].slice(-3);
    if (replies.some((a) => a.textContent.includes(phases.marker))) mark('in the page');
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
  phases.arm = (marker) => {
    Object.assign(phases, { marker, marks: {}, frames: [], answers: [], armed: true });
    const frame = () => {
      if (!phases.armed) return;
      const at = now();
      setTimeout(() => phases.frames.push([at, now()]), 0);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  };
}

function turnPhasesLine(phases, requestAt, shownAt) {
  const after = (t) => Math.round(t - requestAt);
  const marks = Object.entries(phases.marks).map(([name, t]) => `${name} ${after(t)}`);
  const frames = phases.frames.filter(([t]) => t >= requestAt - 100 && t <= shownAt).map(([t, end]) => `${after(t)}+${Math.round(end - t)}`);
  const answers = phases.answers.filter(([, , t]) => t <= shownAt).map(([name, size, t]) => `${name} ${after(t)} (${Math.round(size / 1024)} KB)`);
  return `  turn phases, ms after the stub's request: ${[...marks, `shown ${after(shownAt)}`].join(', ')}; frames ${frames.join(' ')}; answers ${answers.join(', ') || 'none'}`;
}

// What a stalled step leaves on the page: whether it still draws frames, the message list's scroll
// place and the rows it holds, the banner, so a stall and a list that stopped following tell apart.
function pageState() {
  const log = document.querySelector('[role="log"][aria-label="Lab messages"]');
  const rows = [...document.querySelectorAll('[id^="message-"]')].map((el) => el.id.slice(8));
  const assistant = [...document.querySelectorAll('article[aria-label="assistant message"]')];
  return {
    path: location.pathname + location.search,
    list: log && { scrollTop: log.scrollTop, scrollHeight: log.scrollHeight, clientHeight: log.clientHeight },
    mountedRows: rows.length,
    firstRow: rows[0],
    lastRow: rows.at(-1),
    lastAssistant: assistant.at(-1)?.textContent.slice(0, 120),
    busy: [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Stop'),
    banner: document.querySelector('[role="alert"]')?.textContent ?? null,
    probe: window.__probe?.result,
  };
}

async function step(browser, action, actionArg, condition, conditionArg, settleMs = 500) {
  await browser.execute(
    (...args) => window.__probe.start(...args),
    action,
    actionArg,
    condition,
    conditionArg,
    settleMs,
  );
  try {
    return await waitFor(`${condition} after ${action}`, async () => {
      const r = await browser.execute(() => window.__probe.result);
      return r && r.done ? r : null;
    }, STEP_TIMEOUT);
  } catch (e) {
    // A step that never ends counts as its time-out, and the rounds go on.
    console.error(`${e.message}: counted as ${STEP_TIMEOUT} ms`);
    console.error(`  the page then: ${JSON.stringify(await browser.execute(pageState))}`);
    await screenshot(browser, `bench-stalled-${condition}.png`).catch(() => {});
    const r = await browser.execute(() => window.__probe.result);
    return { ...r, shown: STEP_TIMEOUT, shownAt: r.startedAt + STEP_TIMEOUT };
  }
}

// The page has finished what it was doing: frames come at least every 100 ms for half a second
// (a page that never settles is left after the step time-out).
async function quiet(browser) {
  await waitFor('the page to be quiet', () =>
    browser.executeAsync((done) => {
      let last = performance.now();
      const begun = last;
      let gap = 0;
      const frame = (now) => {
        gap = Math.max(gap, now - last);
        last = now;
        if (now - begun < 500) requestAnimationFrame(frame);
        else done(gap < 100);
      };
      requestAnimationFrame(frame);
    }),
    STEP_TIMEOUT,
  ).catch((e) => console.error(e.message));
}

// The web process that shows the page: a child of the app started for this session. Resident and
// proportional set sizes in MB (the proportional one counts pages shared with other processes in part).
function pageProcessMemory(home) {
  let largest = { rss: 0, pss: 0 };
  for (const p of pageProcesses(home)) {
    const rss = /VmRSS:\s+(\d+) kB/.exec(procFile(p, 'status'));
    const pss = /^Pss:\s+(\d+) kB/m.exec(procFile(p, 'smaps_rollup'));
    if (rss && Number(rss[1]) / 1024 > largest.rss) largest = { rss: Number(rss[1]) / 1024, pss: pss ? Number(pss[1]) / 1024 : 0 };
  }
  return largest;
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};
// Between the two middle values when the count is even.
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const half = sorted.length >> 1;
  return sorted.length % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
};

// Deleting a project through the Library list's dialog: from the click on "Delete" in the dialog
// to the frame where the list no longer holds the project. The dialog is photographed first.
async function deleteProject(browser, project) {
  await go(browser, `/library/${project.id}`);
  await browser.$('section[aria-label="Library"]').waitForExist({ timeout: STEP_TIMEOUT });
  await quiet(browser);
  const row = await browser.$(`//section[@aria-label="Library"]//li[.//button[normalize-space()="${project.name}"]]`);
  // The row's menu shows only on hover and may hang below the list's scrolling box, where a
  // pointer cannot reach it; script clicks do as the pointer would.
  await browser.execute((el) => el.click(), await row.$('button[aria-label="Actions"]'));
  await browser.execute((el) => el.click(), await row.$('//*[@role="menuitem"][normalize-space()="Delete"]'));
  const dialog = await browser.$('[role="alertdialog"]');
  await dialog.waitForExist({ timeout: STEP_TIMEOUT });
  // A build whose dialog names no counts is measured all the same.
  await browser.waitUntil(async () => (await dialog.getText()).includes('It removes'), { timeout: 10000 }).catch(() => {});
  await screenshot(browser, 'bench-delete-confirmation.png');
  return step(browser, 'clickText', ['[role="alertdialog"] button', 'Delete'], 'projectGone', project.name, 500);
}

async function importExport(browser, zip) {
  await browser.execute(
    (chunk, path) => {
      window.__import = { started: performance.now(), finished: null, failure: null };
      import(chunk)
        .then((m) => m.invokeCommand('import_ai_export', { provider: 'chatgpt', path }))
        .then(
          () => (window.__import.finished = performance.now()),
          (e) => {
            window.__import.failure = String(e);
            window.__import.finished = performance.now();
          },
        );
    },
    invokeChunk(),
    zip,
  );
  const done = await waitFor('the import', async () => {
    const state = await browser.execute(() => window.__import);
    return state.finished !== null ? state : null;
  }, 1800000);
  if (done.failure) throw new Error(`import failed: ${done.failure}`);
  return (done.finished - done.started) / 1000;
}

// The first screen, from the X server: the app started by itself on the capsule left behind, the
// window's pixels read until they show the painted page.
function firstScreen(env) {
  const out = spawnSync('python3', [join(root, 'bench/first_screen.py'), APP], { env, encoding: 'utf8', timeout: 60000 });
  if (out.status !== 0) throw new Error(`first screen: ${out.stderr || out.error}`);
  return JSON.parse(out.stdout);
}

// The machine's load averages over 1, 5 and 15 minutes.
const loadText = () => loadavg().map((v) => v.toFixed(2)).join(' ');
const loadBefore = loadText();
const session = await startSession('heavy-bench', { requestTimeoutMs: 900000 });
const stub = await startModelStub();
let browser;
try {
  browser = await session.openApp();
  await pageReady(browser);
  await createOpenCapsule(browser, 'Heavy Capsule', 'heavy.db');
  const generated = writeHeavyExport(session.work, SCALE);
  const importSeconds = await importExport(browser, generated.zip);
  const project = (await invokeValue(browser, 'list_projects')).find((p) => p.origin !== 'manual');
  const threads = await invokeValue(browser, 'list_threads', { projectId: project.id });
  const idsOf = async (title) => {
    const thread = threads.find((t) => t.title === title);
    const messages = await invokeValue(browser, 'get_thread_messages', { threadId: thread.id });
    return { id: thread.id, ends: [messages[0].id, messages.at(-1).id], count: messages.length };
  };
  const long = await idsOf(LONG_TITLE);
  const huge = await idsOf(HUGE_TITLE);
  console.log(
    `heavy capsule: ${generated.conversations} conversations, ${generated.messages} messages, ${generated.images} images ` +
      `(import ${importSeconds.toFixed(1)} s); ${threads.length} threads in "${project.name}", long thread ${long.count} messages`,
  );

  const store = (key, value) => browser.execute((k, v) => localStorage.setItem(k, v), key, JSON.stringify(value));
  await store(PROVIDERS_KEY, [{ id: 'local-ollama', baseUrl: stub.origin, defaultModel: 'stub-model', enabled: true }]);
  await store(SETTINGS_KEY, { contextPack: { showPreviewBeforeModelCall: false }, privacy: { allowRemoteProviders: false } });
  await browser.setWindowSize(1280, 800);
  await browser.refresh();
  await pageReady(browser);
  await browser.execute(installProbe);
  if (TURN_PHASES) await browser.execute(installTurnPhases);

  const samples = { library: [], key: [], keyGap: [], long: [], scroll: [], hit: [], lab: [], send: [], reply: [], hugeGap: [], huge: [], thumbnails: [], memory: [] };
  const hitId = (await invokeValue(browser, 'get_thread_messages', { threadId: long.id }))[Math.floor(long.count / 2)].id;
  const home = async () => {
    await go(browser, '/');
    await waitFor('the Workbench', () => browser.execute(() => location.pathname === '/' && !!document.querySelector('main')));
    await quiet(browser);
  };
  // The Lab while a turn waits for its reply, at both window sizes.
  const turnScreenshots = async () => {
    for (const [width, height] of [[1280, 800], [800, 600]]) {
      await browser.setWindowSize(width, height);
      const asked = stub.requests.length;
      stub.respond({ hang: true });
      await browser.$('textarea[placeholder^="Message as"]').setValue(`screenshot turn ${width}x${height}`);
      await browser.execute(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Send').click());
      await waitFor('the turn to wait for its reply', () => stub.requests.length > asked, STEP_TIMEOUT);
      await quiet(browser);
      await screenshot(browser, `bench-lab-turn-${width}x${height}.png`);
      await browser.execute(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Stop').click());
      await quiet(browser);
    }
    stub.respond(() => undefined);
  };
  // The page process's memory after each step of a round, and the largest seen.
  const remember = (name) => {
    const m = pageProcessMemory(session.env.HOME);
    samples.memory.push(m.rss);
    stepMemory.push(`${name} ${Math.round(m.rss)}/${Math.round(m.pss)}`);
  };
  let stepMemory = [];
  for (let round = 1; round <= ROUNDS; round++) {
    stepMemory = [];
    await home();
    const library = await step(browser, 'route', `/library/${project.id}`, 'threadsShown', LONG_TITLE);
    samples.library.push(library.shown);
    await quiet(browser);
    remember('thread list');

    const filter = await browser.$('section[aria-label="Threads"] input[type="search"]');
    await filter.click();
    await browser.execute(() => (window.__keyArmed = true));
    await browser.keys('l');
    const key = await waitFor('the key', async () => {
      const r = await browser.execute(() => window.__keyProbe);
      return r && r.done ? r : null;
    }, STEP_TIMEOUT);
    samples.key.push(key.frame);
    samples.keyGap.push(key.gap);
    await browser.keys('Backspace');
    await quiet(browser);

    // From the thread list: the 5 MB thread, then the long one.
    const opened = await step(browser, 'route', `/library/${project.id}/${huge.id}`, 'messagesShown', huge.ends, 2000);
    samples.huge.push(opened.shown);
    samples.hugeGap.push(opened.gap);
    await quiet(browser);
    remember('5 MB thread');

    samples.long.push((await step(browser, 'route', `/library/${project.id}/${long.id}`, 'messagesShown', long.ends)).shown);
    await quiet(browser);
    remember('long thread');
    const gaps = await browser.executeAsync((px, frames, done) => window.__scroll(px, frames, done), SCROLL_STEP, SCROLL_FRAMES);
    if (!gaps) throw new Error('the long thread has no scrolling pane');
    samples.scroll.push(...gaps);
    await quiet(browser);

    // A search hit names its message; the page opens the thread there.
    await home();
    samples.hit.push((await step(browser, 'route', `/library/${project.id}/${long.id}?msg=${hitId}`, 'messagesShown', [hitId])).shown);
    await quiet(browser);

    await home();
    const lab = await step(browser, 'route', `/lab/${project.id}/${long.id}`, 'composerUsable', long.ends);
    samples.lab.push(lab.shown);
    await quiet(browser);
    if (round === 1 && (await browser.$$('textarea[placeholder^="Message as"]').length) === 0) {
      throw new Error('the Lab did not open on its chat view');
    }

    const marker = `benchmark turn ${round} ${Date.now()}`;
    let requestAt = null;
    stub.respond((request) => {
      if (request.path === '/api/chat' && requestAt === null) requestAt = Date.now();
      return undefined;
    });
    await browser.$('textarea[placeholder^="Message as"]').setValue(marker);
    if (TURN_PHASES) await browser.execute((m) => window.__turnPhases.arm(m), marker);
    const turn = await step(browser, 'clickText', ['button', 'Send'], 'replyShown', marker, 0);
    if (requestAt === null) requestAt = turn.startedAt + STEP_TIMEOUT;
    samples.send.push(requestAt - turn.startedAt);
    samples.reply.push(turn.shownAt - requestAt);
    if (TURN_PHASES) {
      const phases = await browser.execute(() => {
        window.__turnPhases.armed = false;
        return window.__turnPhases;
      });
      console.error(turnPhasesLine(phases, requestAt, turn.shownAt));
    }
    await quiet(browser);
    remember('Lab turn');

    await home();
    await go(browser, '/library');
    await browser.$('[aria-label="Library view"]').waitForExist({ timeout: STEP_TIMEOUT });
    await quiet(browser);
    const media = await step(browser, 'clickText', ['[aria-label="Library view"] button', 'Media'], 'thumbnailsShown', null);
    samples.thumbnails.push(media.shown);
    await quiet(browser);
    remember('media');
    const last = (name) => Math.round(samples[name].at(-1));
    console.error(
      `round ${round}: library ${last('library')}, key ${last('key')}, long thread ${last('long')}, hit ${last('hit')}, lab ${last('lab')}, ` +
        `send ${last('send')}, reply ${last('reply')}, 5 MB gap ${last('hugeGap')}, thumbnails ${last('thumbnails')} ms; ` +
        `page process ${Math.round(Math.max(...samples.memory))} MB (after each step, resident/proportional MB: ${stepMemory.join(', ')})`,
    );
  }
  // After the rounds, so that the turns it adds do not move the long thread's ends out of the list.
  await home();
  await go(browser, `/lab/${project.id}/${long.id}`);
  await browser.$('textarea[placeholder^="Message as"]').waitForExist({ timeout: STEP_TIMEOUT });
  await quiet(browser);
  await turnScreenshots();

  // A second export, imported and deleted once, beside a full rebuild of the same capsule as the
  // command runs it.
  const doomedExport = writeHeavyExport(session.work, {
    conversations: Math.max(1, Math.round(DELETE_MESSAGES / 12)),
    messages: DELETE_MESSAGES,
    special: false,
    images: 0,
    name: 'deleted-export',
    seed: 11,
  });
  const known = new Set((await invokeValue(browser, 'list_projects')).map((p) => p.id));
  await importExport(browser, doomedExport.zip);
  const doomed = (await invokeValue(browser, 'list_projects')).find((p) => !known.has(p.id));
  await browser.setWindowSize(1280, 800);
  const rebuildStarted = Date.now();
  await invokeValue(browser, 'rebuild_fulltext_index');
  const rebuildMs = Date.now() - rebuildStarted;
  const deleted = await deleteProject(browser, doomed);
  await browser.deleteSession();
  browser = null;

  // At least 5 starts, whatever QM_BENCH_ROUNDS: one start costs a second or two.
  const screenRounds = Math.max(ROUNDS, 5);
  const screens = [];
  for (let round = 1; round <= screenRounds; round++) {
    const shot = round === 1 ? { QM_FIRST_SCREEN_PNG: join(root, 'test-artifacts', 'bench-first-screen-800x600.png') } : {};
    screens.push(firstScreen({ ...session.env, ...shot }));
  }

  const ms = (v) => `${Math.round(v)} ms`;
  const rows = [
    ['Library → thread list shown', ms(median(samples.library)), '≤ 1000 ms'],
    ['one key in the thread filter → next frame', ms(median(samples.key)), '≤ 50 ms'],
    ['  longest frame gap in the second after the key', ms(median(samples.keyGap)), ''],
    ['open the long thread → messages shown', ms(median(samples.long)), '≤ 1000 ms'],
    [
      `scroll it ${SCROLL_STEP} px a frame: median / p95 / worst frame`,
      `${Math.round(median(samples.scroll))} / ${Math.round(percentile(samples.scroll, 0.95))} / ${Math.round(Math.max(...samples.scroll))} ms`,
      '≤ 33 ms at p95, none over 100 ms',
    ],
    ['a search hit opened → its message shown', ms(median(samples.hit)), '≤ 1000 ms'],
    ['the Lab on the long thread → composer usable', ms(median(samples.lab)), '≤ 1000 ms'],
    ['chat turn: Send → request at the model stub', ms(median(samples.send)), '≤ 200 ms'],
    ['chat turn: reply at the stub → reply on screen', ms(median(samples.reply)), '≤ 200 ms'],
    ['open the 5 MB thread → longest frame gap', ms(median(samples.hugeGap)), '≤ 200 ms'],
    ['  open the 5 MB thread → message shown', ms(median(samples.huge)), ''],
    ['Library media tab → thumbnails in view shown', ms(median(samples.thumbnails)), ''],
    [`delete a ${doomed.message_count.toLocaleString('en-US')}-message project → gone from the list`, ms(deleted.shown), `≤ ${ms(2 * rebuildMs)}`],
    ['  full rebuild of the capsule before it (command)', ms(rebuildMs), ''],
    ['page process memory (largest, resident)', `${Math.round(Math.max(...samples.memory))} MB`, '≤ 400 MB'],
    [`process start → first painted content (median of ${screenRounds})`, ms(median(screens.map((s) => s.painted))), '≤ 1000 ms'],
    ['  frames of a blank light page before it (rounds with any)', `${screens.filter((s) => s.blankLight > 0).length} of ${screens.length}`, '0'],
    ['  window first mapped', ms(median(screens.map((s) => s.mapped ?? s.painted))), ''],
  ];
  console.log(
    `window at a heavy user's scale: ${generated.conversations} conversations, ${generated.messages} messages ` +
      `(median of ${ROUNDS}, 1280×800; ${cpus().length} cores, load ${loadBefore} before and ${loadText()} after):`,
  );
  const width = Math.max(...rows.map((r) => r[0].length));
  for (const [name, value, target] of rows) console.log(`  ${name.padEnd(width)}  ${value.padStart(8)}  ${target}`);
} finally {
  if (browser) await browser.deleteSession().catch(() => {});
  await stub.close();
  session.stop();
}
