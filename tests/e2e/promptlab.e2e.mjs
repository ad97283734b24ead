// The Prompt Lab, model comparisons and memory ablation in the real window, against a model server
// on 127.0.0.1 that records what it is sent: a Prompt Lab run and a three-route comparison call no
// model; a replay without a saved memory differs from the original request by that memory alone.
import { go } from './capsuleFixture.mjs';
import { check, equal, invokeInPage, invokeValue, pageReady, screenshot, startSession, waitFor } from './harness.mjs';
import { startModelStub } from './modelStub.mjs';

// Clicks the visible, enabled element matching a selector whose text (or accessible name) is exactly
// this; a text ending (starting) in * matches the start (end) of the element's text.
async function click(browser, selector, text, within = 'body') {
  await waitFor(`"${text}" (${selector})`, () =>
    browser.execute(
      (sel, t, scope) => {
        const matches = (e, t) => {
          const own = e.textContent.trim();
          if (t.endsWith('*')) return own.startsWith(t.slice(0, -1));
          if (t.startsWith('*')) return own.endsWith(t.slice(1));
          return own === t || e.getAttribute('aria-label') === t || e.getAttribute('title') === t;
        };
        const root = document.querySelector(scope) ?? document.body;
        const hit = [...root.querySelectorAll(sel)].find(
          (e) =>
            matches(e, t) &&
            e.offsetParent !== null &&
            !e.disabled,
        );
        if (!hit) return false;
        hit.scrollIntoView({ block: 'center' });
        hit.click();
        return true;
      },
      selector,
      text,
      within,
    ),
  );
}

const typeInto = async (browser, selector, text) => {
  const field = await browser.$(selector);
  await field.waitForDisplayed({ timeout: 20000 });
  await field.setValue(text);
};

const pageText = (browser) => browser.execute(() => document.body.innerText);
const seeText = (browser, text, timeoutMs) => waitFor(`"${text}" on screen`, async () => (await pageText(browser)).includes(text), timeoutMs);
const dialog = '[role="dialog"]';

const runsOf = (browser, threadId) => invokeValue(browser, 'list_runs', { req: { thread_id: threadId, limit: 100, offset: 0 } });

// The last user message the stub was sent, as the model read it.
const messagesOf = (request) => JSON.parse(request.body).messages;
const userTurn = (request) => [...messagesOf(request)].reverse().find((m) => m.role === 'user').content;
const packOf = (text) => {
  const open = '[[CONTEXT_PACK]]';
  const close = '[[/CONTEXT_PACK]]';
  if (!text.startsWith(open)) return { pack: null, rest: text };
  const end = text.indexOf(close);
  return { pack: JSON.parse(text.slice(open.length, end)), rest: text.slice(end + close.length) };
};

const closeDrawer = (browser) => browser.execute(() => document.querySelector('button[aria-label="Close run details"]')?.click());

async function openLab(browser, projectId, threadId, view) {
  await closeDrawer(browser);
  await go(browser, `/lab/${projectId}/${threadId}`);
  await waitFor('the Lab', () => browser.execute(() => !!document.querySelector('nav[aria-label="Lab navigator"]')));
  await click(browser, 'button', view, 'main');
}

async function sizes(browser, name, body) {
  for (const [w, h] of [
    [800, 600],
    [1280, 800],
  ]) {
    await browser.setWindowSize(w, h);
    await new Promise((r) => setTimeout(r, 300));
    if (body) await body();
    await screenshot(browser, `e2e-promptlab-${name}-${w}x${h}.png`);
  }
}

export default async function run() {
  const session = await startSession('promptlab');
  const stub = await startModelStub();
  let browser;
  try {
    browser = await session.openApp();
    await pageReady(browser);
    await invokeValue(browser, 'create_capsule_entry', { name: 'Prompt Bench', path: 'bench.db', description: null, color: null });
    await invokeValue(browser, 'create_capsule', { path: 'bench.db', passphrase: 'prompt lab passphrase' });
    const project = await invokeValue(browser, 'create_project', { name: 'Prompt Bench' });
    const trials = await invokeValue(browser, 'create_manual_thread', { projectId: project.id, title: 'Model trials' });
    const memoryThread = await invokeValue(browser, 'create_manual_thread', { projectId: project.id, title: 'Memory trials' });
    const offlineThread = await invokeValue(browser, 'create_manual_thread', { projectId: project.id, title: 'Offline notes' });
    // Saved memory is made after the comparison, whose runs should carry none.
    const item = (key, value, threadId) =>
      invokeValue(browser, 'create_saved_memory_item', {
        req: { type: 'preference', scope: 'thread', scope_id: threadId, key, value, confidence: 0.9, source_kind: null, source_id: null, tags: null, expires_at: null, pinned: false },
      });
    await browser.execute((origin) => {
      localStorage.setItem('quillmere:model-providers:v1', JSON.stringify([{ id: 'local-ollama', enabled: true, baseUrl: origin, defaultModel: 'stub-model' }]));
    }, stub.origin);
    await browser.refresh();
    await pageReady(browser);

    await check('a Prompt Lab run is logged "succeeded" with no output in a promptlab session, and no model is called', async () => {
      await openLab(browser, project.id, trials.id, 'Prompt Lab');
      await typeInto(browser, 'textarea[placeholder="What do you want to achieve?"]', 'List three survey risks.');
      await seeText(browser, 'Ready to log run');
      await sizes(browser, 'composer', () => browser.execute(() => document.querySelector('section[aria-label="Chat"]').scrollTo(0, 0)));
      await click(browser, 'button', 'Send Prompt', 'form[aria-label="Prompt Lab"]');
      await seeText(browser, 'Prompt Lab Context Preview');
      await click(browser, 'button', 'Send Prompt', dialog);
      const runs = await waitFor('the logged run', async () => (await runsOf(browser, trials.id)).find((r) => r.title === 'Prompt Lab Run'));
      equal([runs.status, runs.output_text, runs.mode, runs.provider], ['succeeded', null, 'local', 'local-ollama'], 'the run');
      const request = JSON.parse(runs.request_json);
      equal([request.kind, request.user_content, request.promptlab.userGoal], ['promptlab', '[GOAL]\nList three survey risks.', 'List three survey risks.'], 'request document');
      const sessions = await invokeValue(browser, 'list_sessions_for_thread', { threadId: trials.id });
      equal(sessions.find((s) => s.id === runs.session_id)?.kind, 'promptlab', 'session kind');
      equal(stub.requests.length, 0, 'requests to the model server');
    });

    await check('at 800×600 every field of the Compose tab is reached in one scroll box at least half the window high', async () => {
      await openLab(browser, project.id, trials.id, 'Prompt Lab');
      await browser.setWindowSize(800, 600);
      await waitFor('the 800×600 window', async () => (await browser.execute(() => innerHeight)) === 600);
      await click(browser, 'button[role="tab"]', 'Compose', 'form[aria-label="Prompt Lab"]');
      const fields = await browser.execute(() => {
        const scrolls = (el) => {
          const { overflowY } = getComputedStyle(el);
          return (overflowY === 'auto' || overflowY === 'scroll') && el.scrollHeight > el.clientHeight + 1;
        };
        const form = document.querySelector('form[aria-label="Prompt Lab"]');
        const panel = form.querySelector('[role="tabpanel"]');
        return [...panel.querySelectorAll('input, textarea, select')].map((field) => {
          const boxes = [];
          let height = innerHeight;
          for (let el = field.parentElement; el; el = el.parentElement) {
            if (!scrolls(el)) continue;
            boxes.push(el.tagName + (el.getAttribute('aria-label') ? `[${el.getAttribute('aria-label')}]` : ''));
            height = Math.min(height, el.clientHeight);
          }
          field.scrollIntoView({ block: 'nearest' });
          const r = field.getBoundingClientRect();
          return { field: field.getAttribute('aria-label') || field.placeholder, boxes, height, inView: r.top >= 0 && r.bottom <= innerHeight };
        });
      });
      await browser.setWindowSize(1280, 800);
      if (fields.length < 5) throw new Error(`only ${fields.length} fields in the Compose tab`);
      for (const f of fields) {
        if (f.boxes.length > 1) throw new Error(`${f.field} sits in ${f.boxes.length} scroll boxes: ${f.boxes.join(' > ')}`);
        // A box a few lines high shows about one field at a time.
        if (f.height < 300) throw new Error(`${f.field} scrolls in a box ${f.height} px high`);
        if (!f.inView) throw new Error(`${f.field} cannot be brought into the window`);
      }
    });

    let groupId = null;
    await check('a comparison of three routes: one message, three queued runs in one group, shown in the comparison view', async () => {
      const single = (await runsOf(browser, trials.id)).find((r) => r.title === 'Prompt Lab Run');
      const messagesBefore = (await invokeValue(browser, 'list_messages_for_session', { sessionId: single.session_id })).length;
      await click(browser, 'button[role="tab"]', 'Compare', 'form[aria-label="Prompt Lab"]');
      await click(browser, 'label', 'Enable model comparison', 'form[aria-label="Prompt Lab"]');
      await click(browser, 'button', 'Add route', 'form[aria-label="Prompt Lab"]');
      await typeInto(browser, 'input[aria-label="Model of route 3"]', 'challenger');
      await click(browser, 'button', 'Send Prompt', 'form[aria-label="Prompt Lab"]');
      await click(browser, 'button', 'Send Prompt', dialog);
      await seeText(browser, 'Comparison Group #');
      const runs = (await runsOf(browser, trials.id)).filter((r) => r.title?.startsWith('Prompt Lab Comparison Run'));
      equal(runs.map((r) => r.title).sort(), ['Prompt Lab Comparison Run [3]', 'Prompt Lab Comparison Run [A]', 'Prompt Lab Comparison Run [B]'], 'titles');
      equal(runs.map((r) => r.status), ['queued', 'queued', 'queued'], 'statuses');
      const messages = await invokeValue(browser, 'list_messages_for_session', { sessionId: runs[0].session_id });
      equal(messages.length, messagesBefore + 1, 'one user message for the comparison');
      const group = await invokeValue(browser, 'get_run_group_for_run', { runId: runs[0].id });
      groupId = group.group.id;
      equal([group.group.group_type, group.items.length], ['model_comparison', 3], 'the group');
      const second = runs.find((r) => r.title.endsWith('[B]'));
      const logs = await invokeValue(browser, 'list_run_logs', { runId: second.id });
      equal(logs.map((l) => l.message), ['comparison run route=2/3 status=queued memory_items=0'], "route 2's log line");
      equal(stub.requests.length, 0, 'requests to the model server');
      // The drawer opens on the first run over the view; close it to see the comparison.
      await seeText(browser, 'Prompt Lab Comparison Run [A]');
    });

    await check('two runs diff in the comparison view and a pinned run survives reopening the group', async () => {
      await closeDrawer(browser);
      const group = await invokeValue(browser, 'get_run_group', { runGroupId: groupId });
      const [a, b, c] = group.items.map((i) => i.run_id);
      const finish = (runId, text) =>
        invokeValue(browser, 'finish_run', { runId, req: { status: 'succeeded', output_text: text, output_json: null, error_text: null, duration_ms: 40, tokens_in: null, tokens_out: null } });
      await finish(a, 'one\ntwo\nthree\nfour\nfive');
      await finish(b, 'one\ntwo\nTHREE\nfour\nfive');
      await finish(c, 'one\ntwo\nthree\nfour\nsix');
      await click(browser, 'button', 'Refresh', 'section[aria-label^="Comparison Group"]');
      await seeText(browser, 'ok 3 / queued 0 / failed 0');
      await (await browser.$('select[aria-label="Left run"]')).selectByAttribute('value', String(a));
      await (await browser.$('select[aria-label="Right run"]')).selectByAttribute('value', String(b));
      await click(browser, 'label', 'diff only');
      await seeText(browser, 'Outputs differ');
      const rows = await browser.execute(() => [...document.querySelectorAll('[data-testid="diff-row"]')].map((r) => r.innerText.replace(/\s+/g, ' ').trim()));
      equal(rows, ['3 three THREE'], 'changed rows');
      equal(await browser.execute(() => document.querySelector('[data-testid="diff-position"]').textContent), '1/1', 'diff position');
      await (await browser.$('select[aria-label="Right run"]')).selectByAttribute('value', String(c));
      await click(browser, 'button', 'Pin right run');
      await sizes(browser, 'comparison', () => browser.execute(() => document.querySelector('[data-testid="diff-position"]').scrollIntoView({ block: 'start' })));
      await click(browser, 'button', 'Back to Chat');
      await click(browser, 'button', `Comparison Group ${groupId}`);
      await seeText(browser, 'Pinned');
      equal(await browser.execute(() => document.querySelector('select[aria-label="Right run"]').value), String(c), 'pinned right run');
      equal(await browser.execute(() => document.querySelector('select[aria-label="Left run"]').value), String(a), 'unpinned left run');
      await click(browser, 'button', 'Back to Chat');
    });

    let originalRun = null;
    let editor = null;
    await check('a chat turn through the model server with a saved memory in its context', async () => {
      editor = await item('editor', 'The user writes code in vim.', memoryThread.id);
      await item('shell', 'The user prefers zsh.', memoryThread.id);
      await item('offline-note', 'Notes stay on this machine.', offlineThread.id);
      await openLab(browser, project.id, memoryThread.id, 'Chat');
      await typeInto(browser, 'textarea[placeholder="Message as user..."]', 'Which editor should the setup script configure?');
      await click(browser, 'button', 'Send', 'form[aria-label="Chat composer"]');
      await click(browser, 'button', 'Send Message', dialog);
      await waitFor('the model call', async () => stub.requests.length === 1);
      originalRun = await waitFor('the answered run', async () => (await runsOf(browser, memoryThread.id)).find((r) => r.status === 'succeeded' && r.output_text));
      const { pack } = packOf(userTurn(stub.requests[0]));
      equal(pack.saved_memory.item_ids.includes(editor), true, 'the memory went to the model');
    });

    await check('"Compare without this memory" replays through the model server without that memory\'s line only', async () => {
      await click(browser, 'button', '*Provenance', '[role="log"]');
      await click(browser, 'button', 'Open Run', '[role="log"]');
      await click(browser, 'button[role="tab"]', 'Memory (*');
      await waitFor('the trace', () => browser.execute(() => document.querySelectorAll('[data-testid="trace-entry"]').length > 1));
      const index = await browser.execute((id) => [...document.querySelectorAll('[data-testid="trace-entry"]')].findIndex((e) => e.textContent.includes(`#${id} · editor`)), editor);
      await browser.execute((i) => document.querySelectorAll('[data-testid="trace-entry"]')[i].querySelector('button').click(), index);
      await waitFor('the replay', async () => stub.requests.length === 2);
      await seeText(browser, `Without memory #${editor}`);
      const before = packOf(userTurn(stub.requests[0]));
      const after = packOf(userTurn(stub.requests[1]));
      equal(after.rest, before.rest, 'the words after the pack');
      const line = `- [thread:editor] The user writes code in vim.`;
      equal(before.pack.saved_memory.payload.split('\n').filter((l) => l !== line), after.pack.saved_memory.payload.split('\n'), 'payload without the line');
      equal(before.pack.saved_memory.payload.includes(line), true, 'the line was there before');
      equal(before.pack.selected_sources, after.pack.selected_sources, 'retrieved sources');
      equal(messagesOf(stub.requests[1]).length, 1, 'no history in the replay');
      const group = await invokeValue(browser, 'get_run_group_for_run', { runId: (await runsOf(browser, memoryThread.id)).find((r) => r.title?.startsWith('Memory ablation')).id });
      equal(group.group.group_type, 'memory_ablation', 'group type');
      equal(group.items.map((i) => i.run_id)[0], originalRun.id, 'the original run first');
      const replay = (await runsOf(browser, memoryThread.id)).find((r) => r.id === group.items[1].run_id);
      equal([replay.title, replay.status], [`Memory ablation for run #${originalRun.id} (memory #${editor} removed)`, 'succeeded'], 'the replay run');
    });

    await check('a judgment is stored and counted; judging that comparison again shows the refusal', async () => {
      await sizes(browser, 'drawer-memory');
      await click(browser, 'button', 'helpful', '[data-testid="ablation-result"]');
      await waitFor('the judgment', () => browser.execute(() => document.querySelector('[data-testid="ablation-result"] button[aria-pressed="true"]')?.textContent === 'helpful'));
      const stats = await invokeValue(browser, 'get_memory_explainability_stats');
      equal(stats.find((s) => s.memory_id === editor).helpful_count, 1, 'helpful count');
      // The same comparison judged once more (as from a second window) is refused.
      const replayId = Number((await pageText(browser)).match(/Without memory #\d+ · run #(\d+)/)[1]);
      const again = await invokeInPage(browser, 'create_memory_influence_assessment', {
        req: { memory_id: editor, original_run_id: originalRun.id, ablation_run_id: replayId, judgment: 'harmful', notes: null },
      });
      equal(again.rejected, 'This memory comparison already has an assessment', 'second judgment');
      // A fresh replay judged elsewhere first: the drawer shows the back end's text and stays usable.
      const entry = await browser.execute((id) => [...document.querySelectorAll('[data-testid="trace-entry"]')].findIndex((e) => e.textContent.includes(`#${id} · editor`)), editor);
      await browser.execute((i) => document.querySelectorAll('[data-testid="trace-entry"]')[i].querySelector('button').click(), entry);
      await waitFor('the second replay', async () => stub.requests.length === 3);
      await waitFor('its result', async () => Number((await pageText(browser)).match(/Without memory #\d+ · run #(\d+)/)?.[1]) > replayId);
      const second = Number((await pageText(browser)).match(/Without memory #\d+ · run #(\d+)/)[1]);
      await invokeValue(browser, 'create_memory_influence_assessment', {
        req: { memory_id: editor, original_run_id: originalRun.id, ablation_run_id: second, judgment: 'unclear', notes: null },
      });
      await click(browser, 'button', 'harmful', '[data-testid="ablation-result"]');
      await seeText(browser, 'This memory comparison already has an assessment');
    });

    await check('a failing model server finishes the replay "failed" with its text', async () => {
      stub.respond({ status: 500, body: 'model server overloaded', contentType: 'text/plain' });
      await click(browser, 'button', 'Compare without saved memory');
      await seeText(browser, 'model server overloaded');
      stub.respond(() => undefined);
      const failed = (await runsOf(browser, memoryThread.id)).find((r) => r.title === `Memory ablation for run #${originalRun.id} (all saved memory removed)`);
      equal([failed.status, failed.error_text, failed.output_text], ['failed', 'model server overloaded', null], 'the failed replay');
      await click(browser, 'button', 'Close run details');
    });

    await check('a run without a provider/model route cannot be replayed and makes no group', async () => {
      const groupsBefore = await invokeValue(browser, 'list_run_groups', { req: { group_type: 'memory_ablation', limit: 50, offset: 0 } });
      await openLab(browser, project.id, offlineThread.id, 'Chat');
      await click(browser, 'button', 'Controls', 'main');
      await (await browser.$('select[aria-label="Chat provider"]')).selectByVisibleText('Log only');
      await typeInto(browser, 'textarea[placeholder="Message as user..."]', 'Where do the notes live?');
      await click(browser, 'button', 'Send', 'form[aria-label="Chat composer"]');
      await click(browser, 'button', 'Send Message', dialog);
      const logged = await waitFor('the offline run', async () => (await runsOf(browser, offlineThread.id))[0]);
      equal([logged.mode, logged.provider], ['offline', null], 'offline route');
      await click(browser, 'button', 'Runs', 'main');
      await click(browser, 'button', 'Open Run Lineage');
      await click(browser, 'button[role="tab"]', 'Memory (*');
      await click(browser, 'button', 'Compare without this memory');
      await seeText(browser, 'The original run has no provider/model route to replay.');
      const groupsAfter = await invokeValue(browser, 'list_run_groups', { req: { group_type: 'memory_ablation', limit: 50, offset: 0 } });
      equal(groupsAfter.length, groupsBefore.length, 'ablation groups');
    });
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    await stub.close();
    session.stop();
  }
}
