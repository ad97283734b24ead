// The Lab in the real window against a model stub on 127.0.0.1: chat turns through both wire forms
// with their stored runs and documents, model failures, the refusals that log nothing, "Log only",
// the older path, the hand-off from Search, the thread timeline and the layout at two sizes.
import { createServer } from 'node:net';
import { fieldNotesCapsule, go } from './capsuleFixture.mjs';
import { check, equal, invokeInPage, invokeValue, pageReady, screenshot, startSession, waitFor } from './harness.mjs';
import { startModelStub } from './modelStub.mjs';
import { PACK_CLOSE, PACK_OPEN, PROVIDERS_KEY, SETTINGS_KEY, settings, store } from './labSettings.mjs';

const occurrences = (text, part) => text.split(part).length - 1;

const registry = (ollamaBase, stub) => [
  { id: 'local-ollama', baseUrl: ollamaBase, defaultModel: 'stub-model', enabled: true },
  { id: 'openai-compatible', baseUrl: `${stub.origin}/v1`, defaultModel: 'compat-model', enabled: true },
  { id: 'openai', enabled: true },
];

function closedPort() {
  return new Promise((ok) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

const viewButton = (browser, label) => browser.$('[aria-label="Lab page views"]').$(`button=${label}`);
const selection = (browser) => browser.execute(() => document.querySelector('[data-testid="lab-selection"]')?.textContent ?? '');
const alertText = (browser) => browser.execute(() => document.querySelector('main [role="alert"]')?.textContent ?? '');
const draft = (browser) => browser.$('textarea[placeholder^="Message as"]');
const buttonShown = (browser, text) => browser.execute((t) => [...document.querySelectorAll('button')].some((b) => b.textContent === t && b.offsetParent !== null), text);
const runsOf = (browser, threadId) => invokeValue(browser, 'list_runs', { req: { thread_id: threadId, limit: 100, offset: 0 } });
const newestRunId = async (browser) => (await invokeValue(browser, 'list_runs', { req: { limit: 1, offset: 0 } }))[0]?.id ?? 0;

// A fresh Lab page: another page first (one that keeps its path), so the Lab mounts anew from the path.
// Answers whether the page opened on its navigator (a narrow window without a thread).
async function openLab(browser, path) {
  await go(browser, '/');
  await waitFor('the Workbench', () => browser.execute(() => location.pathname === '/'));
  await go(browser, path);
  await waitFor(`the Lab at ${path}`, async () => (await selection(browser)) !== '');
  // The Lab reopens the view it was left in.
  if ((await browser.$$('textarea[placeholder^="Message as"]').length) === 0) await viewButton(browser, 'Chat').click();
  await draft(browser).waitForExist();
  const panels = await browser.$('[aria-label="Lab panels"]');
  const onNavigator = (await panels.isDisplayed()) && !(await draft(browser).isDisplayed());
  if (onNavigator) await panels.$('button=Chat & tools').click();
  return onNavigator;
}

async function chooseProvider(browser, label) {
  if ((await browser.$$('[aria-label="Chat controls"]').length) === 0) await browser.$('button=Controls').click();
  await browser.$('select[aria-label="Chat provider"]').selectByVisibleText(label);
}

async function type(browser, text) {
  const field = await draft(browser);
  await field.waitForEnabled();
  await field.setValue(text);
}

async function send(browser, text) {
  await type(browser, text);
  await browser.$('button=Send').click();
}

// The turn is over once the page is no longer busy and the thread holds one more run.
async function turnDone(browser, threadId, before) {
  await waitFor('the turn to end', async () => !(await buttonShown(browser, 'Stop')) && (await runsOf(browser, threadId)).length > before, 30000);
  return (await runsOf(browser, threadId))[0];
}

async function failedTurn(browser, threadId, before, banner) {
  await waitFor(`the banner ${banner}`, async () => (await alertText(browser)).startsWith(banner), 30000);
  const runs = await runsOf(browser, threadId);
  equal(runs.length, before + 1, 'one run logged');
  equal(runs[0].status, 'failed', 'run status');
  return runs[0];
}

export default async function run() {
  const session = await startSession('lab');
  const stub = await startModelStub();
  let browser;
  try {
    browser = await session.openApp();
    await pageReady(browser);
    const { project, thread: walrus } = await fieldNotesCapsule(browser, session, 'lab passphrase');
    const tides = await invokeValue(browser, 'create_manual_thread', { projectId: project.id, title: 'Tide questions' });
    await store(browser, PROVIDERS_KEY, registry(stub.origin, stub));
    await store(browser, SETTINGS_KEY, settings({ preview: true }));
    const question = 'How do tides work with the moon?';

    await check('a chat turn with Auto-insert sends the model one pack and stores the reply with its provenance (Ollama form)', async () => {
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      await send(browser, question);
      await browser.$('button=Send Message').waitForDisplayed();
      await screenshot(browser, 'e2e-lab-preview-dialog.png');
      await browser.$('button=Send Message').click();
      const run = await turnDone(browser, tides.id, 0);
      equal(stub.requests.length, 1, 'requests');
      const [request] = stub.requests;
      equal([request.method, request.path, request.headers['content-type'], request.headers.authorization], ['POST', '/api/chat', 'application/json', undefined], 'request');
      const body = JSON.parse(request.body);
      equal([body.model, body.stream], ['stub-model', false], 'model and stream');
      equal(body.messages.map((m) => m.role), ['user'], 'roles: one user turn, no system message');
      const turn = body.messages[0].content;
      equal([turn.startsWith(PACK_OPEN), occurrences(turn, PACK_OPEN)], [true, 1], 'one pack at the top');
      equal(turn, `${run.context_pack}\n\n${question}`, 'the run pack, then the question once');

      const [asked, answer] = await invokeValue(browser, 'get_thread_messages', { threadId: tides.id });
      equal([asked.role, answer.role, answer.content], ['user', 'assistant', `echo: ${turn}`], 'stored messages');
      equal([asked.content.startsWith(PACK_OPEN), occurrences(asked.content, PACK_OPEN), asked.content.endsWith(`\n\n${question}`)], [true, 1, true], 'stored user message');
      equal([run.status, run.mode, run.provider, run.model, run.title], ['succeeded', 'local', 'local-ollama', 'stub-model', 'Chat Run'], 'run');
      equal(run.output_text, answer.content, 'output_text');
      equal(run.output_json, `{"provenance_version":1,"assistant_message_id":${answer.id}}`, 'output_json');

      const requestDoc = JSON.parse(run.request_json);
      equal(Object.keys(requestDoc), ['v', 'kind', 'user_content', 'promptlab', 'saved_memory'], 'request_json keys');
      equal([requestDoc.v, requestDoc.kind, requestDoc.user_content, requestDoc.promptlab], [1, 'chat', asked.content, null], 'request_json');
      const retrieval = JSON.parse(run.retrieval_json);
      equal(
        Object.keys(retrieval),
        ['v', 'query', 'requested_mode', 'mode', 'top_k', 'scope', 'hit_count', 'saved_memory', 'debug', 'top_hits', 'captured_at_iso'],
        'retrieval_json keys',
      );
      equal([retrieval.query, retrieval.requested_mode, retrieval.mode, retrieval.top_k], [question, 'lexical', 'lexical', 5], 'retrieval_json');
      equal(retrieval.top_hits.length, Math.min(retrieval.hit_count, 25), 'top hits');
      if (retrieval.hit_count < 1) throw new Error('the question should find the imported conversation');
      const inner = JSON.parse(run.context_pack.slice(PACK_OPEN.length, -PACK_CLOSE.length));
      equal(
        Object.keys(inner),
        ['schema_version', 'query', 'retrieval_mode', 'scope', 'source_count', 'token_estimate', 'saved_memory', 'selected_sources'],
        'context_pack keys',
      );
      equal([inner.schema_version, inner.query, inner.retrieval_mode, inner.source_count], ['context_pack.v1', question, 'lexical', inner.selected_sources.length], 'context_pack');
      equal(run.context_pack.endsWith(PACK_CLOSE), true, 'pack closed');
      equal((await invokeValue(browser, 'list_run_sources', { runId: run.id })).length, retrieval.hit_count, 'run sources');
      await waitFor('the provenance box', () => buttonShown(browser, `Run #${run.id} · stub-modelProvenance`));
    });

    await store(browser, SETTINGS_KEY, settings());

    await check('the same turn through the OpenAI-style form carries the key as a Bearer header', async () => {
      // make test runs under an unlocked keyring of its own; a bare session may have none.
      const stored = await invokeInPage(browser, 'set_provider_credential', { providerId: 'openai-compatible', secret: 'sk-lab-e2e' });
      if ('rejected' in stored) {
        if (process.env.QM_REQUIRE_KEYRING === '1') throw new Error(`no credential store: ${stored.rejected}`);
        console.log(`# skipped: no usable credential store in this session (${stored.rejected})`);
        return;
      }
      try {
        await browser.refresh();
        await pageReady(browser);
        await openLab(browser, `/lab/${project.id}/${tides.id}`);
        await chooseProvider(browser, 'OpenAI-compatible endpoint');
        stub.reset();
        const before = (await runsOf(browser, tides.id)).length;
        await send(browser, 'And the spring tides?');
        const run = await turnDone(browser, tides.id, before);
        equal(stub.requests.length, 1, 'requests');
        const [request] = stub.requests;
        equal([request.path, request.headers.authorization], ['/v1/chat/completions', 'Bearer sk-lab-e2e'], 'path and key');
        const body = JSON.parse(request.body);
        equal([body.model, body.messages.at(-1).role, body.messages.some((m) => m.role === 'system')], ['compat-model', 'user', false], 'body');
        equal(body.messages.length, 3, 'the two earlier messages, then the turn');
        equal([run.status, run.provider, run.model, run.mode], ['succeeded', 'openai-compatible', 'compat-model', 'local'], 'run');
      } finally {
        await invokeValue(browser, 'set_provider_credential', { providerId: 'openai-compatible', secret: '' });
      }
    });

    await check('a server answering 500 "boom" shows "Model call failed: boom"; the message and the failed run stay', async () => {
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      const before = (await runsOf(browser, tides.id)).length;
      stub.respond({ status: 500, body: 'boom', contentType: 'text/plain' });
      await send(browser, 'Is the tide high now?');
      const run = await failedTurn(browser, tides.id, before, 'Model call failed: boom');
      equal([run.error_text, run.output_text, run.output_json], ['boom', null, null], 'run outcome');
      const messages = await invokeValue(browser, 'get_thread_messages', { threadId: tides.id });
      equal(messages.at(-1).content.endsWith('Is the tide high now?'), true, 'the user message is stored');
      equal(await draft(browser).getValue(), '', 'the stored draft is cleared');
    });

    await check('"Stop" during a hanging reply shows "Model response stopped by user." and fails the run', async () => {
      const before = (await runsOf(browser, tides.id)).length;
      stub.reset();
      stub.respond({ hang: true });
      await send(browser, 'Will you answer?');
      // "Stop" only stops a request in flight; before the model is called it does nothing.
      await waitFor('the request to hang', () => stub.requests.length > 0, 30000);
      await waitFor('the Stop button', () => buttonShown(browser, 'Stop'));
      await browser.$('button=Stop').click();
      const run = await failedTurn(browser, tides.id, before, 'Model response stopped by user.');
      equal(await alertText(browser), 'Model response stopped by user.', 'no prefix');
      equal(run.error_text, 'Model response stopped by user.', 'error_text');
    });

    await check('a request sent from the preview that hangs keeps Stop in view, then times out with a text naming the wait', async () => {
      const quick = registry(stub.origin, stub).map((p) => (p.id === 'local-ollama' ? { ...p, timeoutSeconds: 3 } : p));
      await store(browser, PROVIDERS_KEY, quick);
      await store(browser, SETTINGS_KEY, settings({ preview: true }));
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      const before = (await runsOf(browser, tides.id)).length;
      stub.reset();
      stub.respond({ hang: true });
      await send(browser, 'Are you still thinking?');
      await browser.$('button=Send Message').waitForDisplayed();
      await browser.$('button=Send Message').click();
      await waitFor('the request to hang', () => stub.requests.some((r) => r.path === '/api/chat'), 30000);
      await waitFor('the Stop button', () => buttonShown(browser, 'Stop'));
      await waitFor('no preview over the turn', async () => (await browser.$$('[role="dialog"]').length) === 0);
      const stopInView = await browser.execute(() => {
        const stop = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Stop');
        const r = stop.getBoundingClientRect();
        const [x, y] = [r.left + r.width / 2, r.top + r.height / 2];
        return r.top >= 0 && r.bottom <= window.innerHeight && document.elementFromPoint(x, y)?.closest('button') === stop;
      });
      equal(stopInView, true, 'Stop is in view and not covered');
      await screenshot(browser, 'e2e-lab-hanging-request.png');
      const run = await failedTurn(browser, tides.id, before, 'Model call failed: Local Ollama did not answer within 3 s.');
      equal(run.error_text, 'Local Ollama did not answer within 3 s.', 'error_text');
      await store(browser, PROVIDERS_KEY, registry(stub.origin, stub));
      await store(browser, SETTINGS_KEY, settings());
      stub.reset();
    });

    await check('a reply that is not JSON, an empty reply and a server that is down each fail the run with a clear text', async () => {
      for (const [reply, banner] of [
        [{ status: 200, body: 'not json at all', contentType: 'text/plain' }, 'Model call failed: '],
        [{ status: 200, body: JSON.stringify({ message: { role: 'assistant', content: '   ' } }) }, 'Model call failed: Model returned an empty response.'],
      ]) {
        const before = (await runsOf(browser, tides.id)).length;
        stub.respond(reply);
        await send(browser, `Reply kind ${before}`);
        const run = await failedTurn(browser, tides.id, before, banner);
        equal(await alertText(browser), `Model call failed: ${run.error_text}`, 'the banner names the stored error');
      }
      stub.reset();
      await store(browser, PROVIDERS_KEY, registry(`http://127.0.0.1:${await closedPort()}`, stub));
      if ((await browser.$$('[aria-label="Chat controls"]').length) === 0) await browser.$('button=Controls').click();
      await browser.$('button=Refresh').click();
      const before = (await runsOf(browser, tides.id)).length;
      await send(browser, 'Is anyone listening?');
      await failedTurn(browser, tides.id, before, 'Model call failed: ');
      const messages = await invokeValue(browser, 'get_thread_messages', { threadId: tides.id });
      equal(messages.at(-1).content.endsWith('Is anyone listening?'), true, 'the user message is stored');
      await store(browser, PROVIDERS_KEY, registry(stub.origin, stub));
    });

    await check('"Log only" logs an offline run with model "baseline" and calls no server', async () => {
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      await chooseProvider(browser, 'Log only');
      stub.reset();
      const before = (await runsOf(browser, tides.id)).length;
      await send(browser, 'Just a note for the log.');
      const run = await turnDone(browser, tides.id, before);
      equal([run.mode, run.provider, run.model, run.status, run.output_text], ['offline', null, 'baseline', 'succeeded', null], 'run');
      equal(stub.requests.length, 0, 'no request');
    });

    await check('without a selected thread the turn stops with "Select a project thread before sending." and logs nothing', async () => {
      equal(await openLab(browser, `/lab/${project.id}`), true, 'the narrow window opens on the navigator');
      await waitFor('no thread', async () => (await selection(browser)).startsWith('Field Notes / No thread'));
      const before = await newestRunId(browser);
      await send(browser, 'Anyone there?');
      await waitFor('the banner', async () => (await alertText(browser)) === 'Select a project thread before sending.');
      equal(await newestRunId(browser), before, 'no run');
      equal(await draft(browser).getValue(), 'Anyone there?', 'the draft stays');
    });

    await check('a remote provider while remote calls are off stops with "Remote model calls are blocked in Settings." and logs nothing', async () => {
      await store(browser, SETTINGS_KEY, settings({ remote: true }));
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      await chooseProvider(browser, 'OpenAI');
      await type(browser, 'Ask the cloud.');
      await store(browser, SETTINGS_KEY, settings({ remote: false }));
      const before = await newestRunId(browser);
      await browser.$('button=Send').click();
      await waitFor('the banner', async () => (await alertText(browser)) === 'Remote model calls are blocked in Settings.');
      equal(await newestRunId(browser), before, 'no run');
      equal(await draft(browser).getValue(), 'Ask the cloud.', 'the draft stays');
    });

    await check('a turn whose logging fails shows the back end\'s text, logs nothing and keeps the draft', async () => {
      const doomed = await invokeValue(browser, 'create_manual_thread', { projectId: project.id, title: 'Doomed thread' });
      await openLab(browser, `/lab/${project.id}/${doomed.id}`);
      await chooseProvider(browser, 'Log only');
      await invokeValue(browser, 'delete_thread', { threadId: doomed.id });
      const before = await newestRunId(browser);
      await send(browser, 'Is this kept?');
      await waitFor('the banner', async () => (await alertText(browser)) === 'FOREIGN KEY constraint failed');
      equal(await newestRunId(browser), before, 'no run');
      equal(await draft(browser).getValue(), 'Is this kept?', 'the draft stays');
    });

    await check('"/workspace/<p>/<t>" ends on "/lab/<p>/<t>" with both selected', async () => {
      await go(browser, '/');
      await go(browser, `/workspace/${project.id}/${walrus.id}`);
      await waitFor('the redirect', async () => (await browser.execute(() => location.pathname)) === `/lab/${project.id}/${walrus.id}`);
      await waitFor('the selection', async () => (await selection(browser)).startsWith(`Field Notes / Thread #${walrus.id}`));
    });

    await check('hits handed over from the Search page select their smallest project and thread and put a pack at the top of the draft, once', async () => {
      // A word no other message holds, so the one hit is in the walrus thread.
      await invokeValue(browser, 'append_message_to_thread', { threadId: walrus.id, role: 'user', content: 'Zephyrine beacons flash at dusk.' });
      await go(browser, '/search');
      const field = await browser.$('input[placeholder="Search everything..."]');
      await field.waitForDisplayed();
      await field.setValue('zephyrine');
      await browser.$('main button[type="submit"]').click();
      await waitFor('a hit to open in the Lab', () => buttonShown(browser, 'Open in Lab'));
      await browser.$('button=Open in Lab').click();
      await waitFor('the Lab', async () => (await browser.execute(() => location.pathname)) === '/lab');
      await waitFor('the hit selected', async () => (await selection(browser)).startsWith(`Field Notes / Thread #${walrus.id}`));
      await waitFor('the pack in the draft', async () => (await draft(browser).getValue()).startsWith(PACK_OPEN));
      equal(occurrences(await draft(browser).getValue(), PACK_OPEN), 1, 'one pack');
      await openLab(browser, '/lab');
      equal(await draft(browser).getValue(), '', 'not repeated');

      // Hits from two projects, the later project's ranked first: the smallest ids are selected.
      const harbour = await invokeValue(browser, 'create_project', { name: 'Harbour log' });
      const beacons = await invokeValue(browser, 'create_manual_thread', { projectId: harbour.id, title: 'Beacon log' });
      await invokeValue(browser, 'append_message_to_thread', { threadId: beacons.id, role: 'user', content: 'Zephyrine zephyrine zephyrine beacons.' });
      const { hits } = await invokeValue(browser, 'retrieve', { request: { query: 'zephyrine', scope: { project_ids: [], thread_ids: [] }, mode: 'lexical', top_k: 5 } });
      equal(hits.map((h) => [h.project_id, h.thread_id]), [[harbour.id, beacons.id], [project.id, walrus.id]], 'the hits, best first');
      await go(browser, '/');
      await browser.execute((entry) => sessionStorage.setItem('quillmere:workspace-context-handoff', entry), JSON.stringify({ version: 1, value: { query: 'zephyrine', hits, created_at_iso: '' } }));
      await openLab(browser, '/lab');
      await waitFor('the smallest project and thread', async () => (await selection(browser)).startsWith(`Field Notes / Thread #${walrus.id}`));
      await waitFor('the pack of both hits', async () => (await draft(browser).getValue()).startsWith(PACK_OPEN));
      const handed = JSON.parse((await draft(browser).getValue()).split(PACK_CLOSE)[0].slice(PACK_OPEN.length));
      equal(handed.selected_sources.map((src) => src.thread_id), [beacons.id, walrus.id], 'both hits in the pack');
    });

    await check('the timeline shows the turn\'s session and run; "runs" off shows the count; "Open Run Lineage" opens the drawer', async () => {
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      const sessions = await invokeValue(browser, 'list_sessions_for_thread', { threadId: tides.id });
      const runs = await runsOf(browser, tides.id);
      await viewButton(browser, 'Runs').click();
      await waitFor('the timeline', async () => (await browser.$$('[data-testid="timeline-count"]').length) > 0);
      const text = () => browser.execute(() => document.querySelector('main section[aria-label="Runs"]')?.innerText ?? '');
      // The stream is newest first and mounts only the rows near the view: the newest run is at the
      // top, the session that began the thread's turns below every run.
      await waitFor('the newest run', async () => (await text()).includes(`Run #${runs[0].id}`));
      const count = () => browser.$('[data-testid="timeline-count"]').getText();
      equal(await count(), `showing ${sessions.length + runs.length} / ${sessions.length + runs.length}`, 'all shown');
      await browser.$('label=runs').click();
      await waitFor('runs hidden', async () => (await count()) === `showing ${sessions.length} / ${sessions.length + runs.length}`);
      await waitFor('the session', async () => (await text()).includes(`Session #${sessions[0].id}`) && !(await text()).includes(`Run #${runs[0].id}`));
      await browser.$('label=runs').click();
      await waitFor('runs shown', async () => (await count()).startsWith(`showing ${sessions.length + runs.length}`));
      // The newest event is the newest run.
      await browser.$('button=Open Run Lineage').click();
      const drawer = await browser.$('[role="dialog"][aria-label="Run details"]');
      await drawer.waitForDisplayed();
      await drawer.$('button*=Lineage').click();
      await waitFor('that run in the drawer', async () => (await drawer.getText()).includes(`run_id: ${runs[0].id} |`));
      await browser.$('button[aria-label="Close run details"]').click();
    });

    await check('the Chat, Context and Runs views at 800×600 and 1280×800 keep the composer and controls in view', async () => {
      for (const [width, height] of [
        [800, 600],
        [1280, 800],
      ]) {
        await browser.setWindowSize(width, height);
        await waitFor(`the ${width}px window`, async () => (await browser.execute(() => window.innerWidth)) === width);
        await openLab(browser, `/lab/${project.id}/${tides.id}`);
        const inView = await browser.execute(() =>
          [...document.querySelectorAll('textarea[placeholder^="Message as"], main button')]
            .filter((el) => el.textContent === 'Send' || el.tagName === 'TEXTAREA')
            .every((el) => {
              const r = el.getBoundingClientRect();
              return r.top >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth && r.width > 0;
            }),
        );
        equal(inView, true, `composer in view at ${width}×${height}`);
        // A previewed draft: its pack in the composer, the hits in the sources panel and the card.
        await type(browser, question);
        await browser.$('button=Preview').click();
        await browser.$('button=Send Message').waitForDisplayed();
        await browser.$('[role="dialog"]').$('button=Close').click();
        await waitFor('hits', async () => (await browser.execute(() => [...document.querySelectorAll('button')].find((b) => /^Sources [1-9]/.test(b.textContent))?.textContent)) !== undefined);
        await browser.execute(() => [...document.querySelectorAll('button')].find((b) => /^Sources [1-9]/.test(b.textContent)).click());
        await screenshot(browser, `e2e-lab-chat-${width}x${height}.png`);
        if (width < 1000) {
          await browser.$('[aria-label="Lab panels"]').$('button=Navigate').click();
          await screenshot(browser, `e2e-lab-navigate-${width}x${height}.png`);
          await browser.$('[aria-label="Lab panels"]').$('button=Chat & tools').click();
        }
        await viewButton(browser, 'Context').click();
        await waitFor('the Context Builder', () => browser.execute(() => !!document.querySelector('section[aria-label="Context Builder"]')));
        await screenshot(browser, `e2e-lab-context-${width}x${height}.png`);
        await viewButton(browser, 'Runs').click();
        await waitFor('the timeline', async () => (await browser.$$('[data-testid="timeline-count"]').length) > 0);
        await screenshot(browser, `e2e-lab-runs-${width}x${height}.png`);
        await viewButton(browser, 'Chat').click();
      }
    });
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    await stub.close();
    session.stop();
  }
}
