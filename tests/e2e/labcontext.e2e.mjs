// The Lab's context in the real window against a model stub that records what it is sent: packs
// never feed on themselves over a thread's turns, the preview shows what is sent, settings changed
// while the Lab is open hold at once, disabled providers are no target, Regenerate follows the
// composer tab, an ablation whose storing fails keeps its reply, a server refusing this page's
// origin is told apart from one that is down, and a message's pack is shown as it is stored.
import { createServer } from 'node:net';
import { fieldNotesCapsule, go } from './capsuleFixture.mjs';
import { check, equal, invokeValue, pageReady, screenshot, startSession, waitFor } from './harness.mjs';
import { startModelStub } from './modelStub.mjs';
import { PACK_CLOSE, PACK_OPEN, PROVIDERS_KEY, SETTINGS_KEY, settings, store } from './labSettings.mjs';

const REMOTE_NOTE = 'Remote provider calls are blocked by Privacy settings.';

const registry = (base, { ollama = true, compatible = false } = {}) => [
  { id: 'local-ollama', baseUrl: base, defaultModel: 'stub-model', enabled: ollama },
  { id: 'openai-compatible', baseUrl: `${base}/v1`, defaultModel: 'compat-model', enabled: compatible },
  { id: 'openai', enabled: true },
];
const ollamaReply = (content) => ({ status: 200, body: JSON.stringify({ message: { role: 'assistant', content }, done: true }) });

function closedPort() {
  return new Promise((ok) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

const draft = (browser) => browser.$('textarea[placeholder^="Message as"]');
const alertText = (browser) => browser.execute(() => document.querySelector('main [role="alert"]')?.textContent ?? '');
const visibleButton = (browser, text) =>
  browser.execute((t) => [...document.querySelectorAll('button')].some((b) => b.textContent === t && b.offsetParent !== null), text);
const runsOf = (browser, threadId) => invokeValue(browser, 'list_runs', { req: { thread_id: threadId, limit: 100, offset: 0 } });
const userTurn = (request) => JSON.parse(request.body).messages.at(-1).content;
const packIn = (text) => (text.startsWith(PACK_OPEN) ? JSON.parse(text.slice(PACK_OPEN.length, text.indexOf(`\n${PACK_CLOSE}`))) : null);
const targetText = (browser) => browser.execute(() => document.querySelector('[data-testid="chat-target"]')?.textContent ?? '');
const dialogTile = (browser, label) =>
  browser.execute((l) => {
    const tile = [...document.querySelectorAll('[role="dialog"] p')].find((p) => p.textContent === l);
    return tile?.nextElementSibling?.textContent ?? null;
  }, label);

async function openLab(browser, path) {
  await go(browser, '/');
  await waitFor('the Workbench', () => browser.execute(() => location.pathname === '/'));
  await go(browser, path);
  await waitFor('the Lab', () => browser.execute(() => !!document.querySelector('[data-testid="lab-selection"]')));
  if ((await browser.$$('textarea[placeholder^="Message as"]').length) === 0)
    await browser.$('[aria-label="Lab page views"]').$('button=Chat').click();
  await draft(browser).waitForExist();
  const panels = await browser.$('[aria-label="Lab panels"]');
  if ((await panels.isDisplayed()) && !(await draft(browser).isDisplayed())) await panels.$('button=Chat & tools').click();
}

async function controls(browser) {
  if ((await browser.$$('[aria-label="Chat controls"]').length) === 0) await browser.$('button=Controls').click();
  return browser.$('[aria-label="Chat controls"]');
}

async function type(browser, text) {
  const field = await draft(browser);
  await field.waitForEnabled();
  await field.setValue(text);
}

async function turnDone(browser, threadId, before) {
  await waitFor('the turn to end', async () => !(await visibleButton(browser, 'Stop')) && (await runsOf(browser, threadId)).length > before, 30000);
  return (await runsOf(browser, threadId))[0];
}

// Opens the bubble menu of a message (its button shows on hover) and chooses an item.
async function messageAction(browser, messageId, item) {
  await browser.execute((id) => document.querySelector(`#message-${id} button[aria-label="More options"]`).click(), messageId);
  await waitFor(`the menu item ${item}`, () =>
    browser.execute((t) => {
      const entry = [...document.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent === t);
      entry?.click();
      return !!entry;
    }, item),
  );
}

export default async function run() {
  const session = await startSession('labcontext');
  const stub = await startModelStub();
  let browser;
  try {
    browser = await session.openApp();
    await pageReady(browser);
    const { project } = await fieldNotesCapsule(browser, session, 'lab context passphrase');
    const tides = await invokeValue(browser, 'create_manual_thread', { projectId: project.id, title: 'Moon tides' });
    // A library message whose snippet carries a code fence, as a pack in a bubble would show it.
    await invokeValue(browser, 'append_message_to_thread', {
      threadId: tides.id,
      role: 'assistant',
      content: 'Moon tides table:\n```\nhigh 06:10\nlow 12:25\n```\nThe moon leads the tides.',
    });
    await store(browser, PROVIDERS_KEY, registry(stub.origin));
    await store(browser, SETTINGS_KEY, settings());
    stub.respond((request) => (request.path === '/api/chat' ? ollamaReply('Noted.') : undefined));

    await check('three chat turns on one thread send prompts that do not grow: sources are library messages, never an earlier pack', async () => {
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      const questions = ['How do the moon tides work?', 'Why do tides follow the moon?', 'When do moon tides peak?'];
      for (const question of questions) {
        const before = (await runsOf(browser, tides.id)).length;
        await type(browser, question);
        await browser.$('button=Send').click();
        await turnDone(browser, tides.id, before);
      }
      equal(stub.requests.length, 3, 'one request per turn');
      const turns = stub.requests.map(userTurn);
      for (const [i, request] of stub.requests.entries()) {
        const messages = JSON.parse(request.body).messages;
        equal(messages.slice(0, -1).filter((m) => m.content.includes(PACK_OPEN)).length, 0, `turn ${i + 1}: history without packs`);
        equal(turns[i].split(PACK_OPEN).length - 1, 1, `turn ${i + 1}: one pack`);
        const pack = packIn(turns[i]);
        if (!pack || pack.selected_sources.length === 0) throw new Error(`turn ${i + 1} found no sources`);
        equal(pack.selected_sources.filter((s) => s.snippet.includes(PACK_OPEN)).length, 0, `turn ${i + 1}: no source is a pack`);
        equal(turns[i].endsWith(`\n\n${questions[i]}`), true, `turn ${i + 1}: the question once, at the end`);
      }
      const lengths = turns.map((t) => t.length);
      console.log(`# prompt lengths over three turns: ${lengths.join(' → ')}`);
      for (const n of lengths.slice(1)) if (n > lengths[0] * 1.25) throw new Error(`the prompt grew: ${lengths.join(' → ')}`);
      // The index holds the stored messages without their packs.
      const { hits } = await invokeValue(browser, 'retrieve', {
        request: { query: 'moon tides', scope: { project_ids: [], thread_ids: [tides.id] }, mode: 'lexical', top_k: 50 },
      });
      equal(hits.filter((h) => h.content.includes(PACK_OPEN)).length, 0, 'no hit holds a pack');
    });

    await check('a bubble shows its leading pack as a preformatted block, the code fence of its snippet untouched (800×600)', async () => {
      await browser.setWindowSize(800, 600);
      await waitFor('the 800px window', async () => (await browser.execute(() => window.innerWidth)) === 800);
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      const messages = await invokeValue(browser, 'get_thread_messages', { threadId: tides.id });
      const asked = messages.find((m) => m.role === 'user');
      // The log opens at its end and mounts only the rows near the view: the first question is
      // brought in from its start.
      await browser.execute(() => (document.querySelector('[role="log"][aria-label="Lab messages"]').scrollTop = 0));
      await waitFor('the first question mounted', () => browser.execute((id) => !!document.querySelector(`#message-${id}`), asked.id));
      const shown = await browser.execute((id) => {
        const bubble = document.querySelector(`#message-${id}`);
        bubble.scrollIntoView({ block: 'start' });
        const block = bubble.querySelector('pre[aria-label="Context pack"]');
        return { block: block?.textContent ?? null, code: bubble.querySelectorAll('code').length, text: bubble.innerText };
      }, asked.id);
      equal(shown.block, asked.content.slice(0, asked.content.indexOf(PACK_CLOSE) + PACK_CLOSE.length), 'the pack as stored');
      equal(shown.code, 0, 'nothing of the pack rendered as code');
      equal(shown.text.includes('How do the moon tides work?'), true, 'the question after it');
      await screenshot(browser, 'e2e-lab-pack-bubble-800x600.png');
      // Its end: the last sources and the question after the block.
      await browser.execute((id) => document.querySelector(`#message-${id}`).scrollIntoView({ block: 'end' }), asked.id);
      await screenshot(browser, 'e2e-lab-pack-bubble-end-800x600.png');
    });

    await check('the preview counts the sources the model then receives, with Auto-insert on and off; the Prompt Lab keeps no pack of the chat', async () => {
      await store(browser, SETTINGS_KEY, settings({ preview: true }));
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      for (const autoInsert of [true, false]) {
        const box = await (await controls(browser)).$('label*=Auto-insert').$('input');
        if ((await box.isSelected()) !== autoInsert) await box.click();
        stub.reset();
        stub.respond(ollamaReply('Noted.'));
        const before = (await runsOf(browser, tides.id)).length;
        const question = `Do moon tides ${autoInsert ? 'rise' : 'fall'}?`;
        await type(browser, question);
        await browser.$('button=Send').click();
        await browser.$('button=Send Message').waitForDisplayed();
        const shown = await dialogTile(browser, 'Context');
        await browser.$('button=Send Message').click();
        await turnDone(browser, tides.id, before);
        const sent = packIn(userTurn(stub.requests[0]));
        equal(shown, `${sent.selected_sources.length} sources`, `Auto-insert ${autoInsert ? 'on' : 'off'}: preview and request`);
        const stored = (await invokeValue(browser, 'get_thread_messages', { threadId: tides.id })).filter((m) => m.role === 'user').at(-1);
        equal(stored.content.startsWith(PACK_OPEN), autoInsert, 'the stored message carries a pack only with Auto-insert');
      }
      await browser.$('[aria-label="Lab page views"]').$('button=Prompt Lab').click();
      await waitFor('the Prompt Lab', () => browser.execute(() => document.body.textContent.includes('Prompt Lab Composer')));
      const labText = await browser.execute(() => document.querySelector('main').textContent);
      equal([labText.includes('no context pack'), labText.includes('Context Attached')], [true, false], 'the Prompt Lab has no pack');
      await browser.$('[aria-label="Lab page views"]').$('button=Chat').click();
    });

    await check('a settings change made while the Lab is open is honoured at the next send, without a reload', async () => {
      await store(browser, SETTINGS_KEY, settings({ preview: false }));
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      await store(browser, SETTINGS_KEY, settings({ preview: true }));
      await type(browser, 'Is the moon full?');
      await browser.$('button=Send').click();
      await browser.$('button=Send Message').waitForDisplayed();
      await browser.$('[role="dialog"]').$('button=Close').click();
      await store(browser, SETTINGS_KEY, settings({ preview: false }));
      const before = (await runsOf(browser, tides.id)).length;
      await browser.$('button=Send').click();
      await turnDone(browser, tides.id, before);
      equal(await browser.$$('button=Send Message').length, 0, 'sent at once');
    });

    await check('a disabled provider is not listed or chosen; one disabled since opening fails the turn with its text and stays the target', async () => {
      try {
        await disabledProviders();
      } finally {
        await store(browser, PROVIDERS_KEY, registry(stub.origin));
      }
    });
    async function disabledProviders() {
      await store(browser, PROVIDERS_KEY, registry(stub.origin, { ollama: false }));
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      const choices = await (await controls(browser)).$('select[aria-label="Chat provider"]').$$('option').map((o) => o.getText());
      equal(choices.includes('Local Ollama'), false, 'not listed');
      equal(await targetText(browser), 'OpenAI / gpt-4.1', 'the enabled provider is the target');

      await store(browser, PROVIDERS_KEY, registry(stub.origin));
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      await (await controls(browser)).$('select[aria-label="Chat provider"]').selectByVisibleText('Local Ollama');
      await store(browser, PROVIDERS_KEY, registry(stub.origin, { ollama: false }));
      const before = (await runsOf(browser, tides.id)).length;
      await type(browser, 'Still there?');
      await browser.$('button=Send').click();
      await waitFor('the banner', async () => (await alertText(browser)) === 'Model call failed: Local Ollama is disabled in Settings.');
      const runs = await runsOf(browser, tides.id);
      equal(runs.length, before + 1, 'one run');
      equal([runs[0].status, runs[0].provider, runs[0].error_text], ['failed', 'local-ollama', 'Local Ollama is disabled in Settings.'], 'the failed run');
      equal((await targetText(browser)).startsWith('Local Ollama'), true, 'the target stays');
    }

    await check('with a remote target blocked the composer says why, and the preview shows it with sending off', async () => {
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      await (await controls(browser)).$('select[aria-label="Chat provider"]').selectByVisibleText('OpenAI');
      await type(browser, 'Ask the cloud.');
      equal(await browser.execute((t) => document.querySelector('main form[aria-label="Chat composer"]').innerText.includes(t), REMOTE_NOTE), true, 'the note');
      equal(await browser.$('button=Send').isEnabled(), false, 'Send is off');
      await browser.$('button=Preview').click();
      await browser.$('button=Send Message').waitForDisplayed();
      equal(await browser.$('[role="dialog"]').getText().then((t) => t.includes(REMOTE_NOTE)), true, 'the preview says why');
      equal(await browser.$('button=Send Message').isEnabled(), false, 'sending is off');
      await browser.$('[role="dialog"]').$('button=Close').click();
    });

    await check('Regenerate from the Prompt Lab tab logs a Prompt Lab run, offline and without a model', async () => {
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      await browser.$('[aria-label="Lab page views"]').$('button=Prompt Lab').click();
      const messages = await invokeValue(browser, 'get_thread_messages', { threadId: tides.id });
      const reply = messages.filter((m) => m.role === 'assistant').at(-1);
      const before = (await runsOf(browser, tides.id)).length;
      stub.reset();
      await messageAction(browser, reply.id, 'Regenerate');
      const run = await turnDone(browser, tides.id, before);
      equal([run.title, run.mode, run.provider, run.model, run.status], ['Prompt Lab Run', 'offline', null, null, 'succeeded'], 'run');
      const sessions = await invokeValue(browser, 'list_sessions_for_thread', { threadId: tides.id });
      equal(sessions.find((s) => s.id === run.session_id)?.kind, 'promptlab', 'a Prompt Lab session');
      equal(stub.requests.length, 0, 'no model called');
      await browser.$('[aria-label="Lab page views"]').$('button=Chat').click();
    });

    await check('an ablation whose storing fails keeps its reply on the run and on screen, after the trace', async () => {
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      await invokeValue(browser, 'create_saved_memory_item', {
        req: { type: 'rule', scope: 'project', scope_id: project.id, key: 'tides.units', value: 'Give tide times in local time.', confidence: 0.8, pinned: false, source_kind: 'manual', source_id: null, tags: null },
      });
      stub.reset();
      stub.respond(ollamaReply('Noted.'));
      const before = (await runsOf(browser, tides.id)).length;
      await type(browser, 'Which tide times matter?');
      await browser.$('button=Send').click();
      const original = await turnDone(browser, tides.id, before);
      if (!JSON.parse(original.request_json).saved_memory?.selected_count) throw new Error('the turn should carry the saved memory');
      // The first outcome the replay writes is refused, as a locked database would refuse it.
      await browser.execute(() => {
        const refuse = (event) => {
          const { id, name, args } = event.detail ?? {};
          if (name !== 'finish_run' || JSON.parse(args).req.status !== 'succeeded') return;
          event.stopImmediatePropagation();
          window.removeEventListener('quillmere:command', refuse, true);
          document.dispatchEvent(new CustomEvent('quillmere:command-reply', { detail: { id, reply: JSON.stringify({ error: 'database is locked' }) } }));
        };
        window.addEventListener('quillmere:command', refuse, true);
      });
      stub.respond(ollamaReply('Times in UTC, then.'));
      await waitFor('the provenance of the reply', () =>
        browser.execute((id) => {
          const button = [...document.querySelectorAll('button')].find((b) => b.textContent.startsWith(`Run #${id} `));
          button?.click();
          return !!button;
        }, original.id),
      );
      await waitFor('"Open Run"', () =>
        browser.execute(() => {
          const open = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Open Run');
          open?.click();
          return !!open;
        }),
      );
      const drawer = await browser.$('[role="dialog"][aria-label="Run details"]');
      await drawer.waitForDisplayed();
      await drawer.$('button*=Memory (').click();
      await drawer.$('button=Compare without saved memory').click();
      const result = await browser.$('[data-testid="ablation-result"]');
      await result.waitForDisplayed({ timeout: 30000 });
      equal((await result.getText()).includes('Times in UTC, then.'), true, 'the reply on screen');
      equal(await drawer.$('[role="alert"]').getText(), 'database is locked', 'the storing error beside it');
      const after = await browser.execute(() => {
        const entries = document.querySelectorAll('[data-testid="trace-entry"]');
        const box = document.querySelector('[data-testid="ablation-result"]');
        return entries.length > 0 && !!(entries[entries.length - 1].compareDocumentPosition(box) & Node.DOCUMENT_POSITION_FOLLOWING);
      });
      equal(after, true, 'the result follows the trace');
      const replay = (await runsOf(browser, tides.id)).find((r) => r.title.startsWith(`Memory ablation for run #${original.id}`));
      equal([replay.status, replay.output_text, replay.error_text], ['failed', 'Times in UTC, then.', 'database is locked'], 'the replay run');
      await screenshot(browser, 'e2e-lab-ablation-not-stored-800x600.png');
      await browser.$('button[aria-label="Close run details"]').click();
    });

    await check('a server that refuses this page\'s origin is told so, and a closed port keeps "Could not reach"', async () => {
      await store(browser, SETTINGS_KEY, settings());
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      stub.reset();
      stub.refuseOrigin(true);
      let before = (await runsOf(browser, tides.id)).length;
      await type(browser, 'Are you there?');
      await browser.$('button=Send').click();
      await turnDone(browser, tides.id, before);
      await waitFor('the banner', async () => (await alertText(browser)).startsWith('Model call failed: '));
      equal(
        await alertText(browser),
        `Model call failed: Local Ollama at ${stub.origin} answered, but refuses requests from this app. Allow the origin app://localhost in the server's settings.`,
        'the refusing server',
      );
      stub.refuseOrigin(false);
      const closed = `http://127.0.0.1:${await closedPort()}`;
      await store(browser, PROVIDERS_KEY, registry(closed));
      await openLab(browser, `/lab/${project.id}/${tides.id}`);
      before = (await runsOf(browser, tides.id)).length;
      await type(browser, 'Anyone?');
      await browser.$('button=Send').click();
      await turnDone(browser, tides.id, before);
      await waitFor('the banner', async () => (await alertText(browser)).startsWith('Model call failed: '));
      equal((await alertText(browser)).startsWith(`Model call failed: Could not reach Local Ollama at ${closed}. `), true, 'the closed port');
      await store(browser, PROVIDERS_KEY, registry(stub.origin));
    });
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    await stub.close();
    session.stop();
  }
}
