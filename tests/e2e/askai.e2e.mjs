// The Projects page's "Ask AI" in the real window, against a small local server that speaks the
// Ollama chat API: it stands in for the composer only, so the answer it stores shows in the thread
// above it; what was typed survives a switch of tabs; a server that is not there is named.
import { createServer } from 'node:http';
import { check, equal, go, invokeValue, mainText, pageReady, screenshot, startSession, waitFor } from './harness.mjs';
import { seedCapsule } from './seed.mjs';

// Answers every chat with a fixed reply naming the question; counts what it was asked.
function startOllama() {
  const asked = [];
  const systems = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'content-type' };
      if (req.method === 'OPTIONS') {
        res.writeHead(204, cors).end();
        return;
      }
      const { messages } = JSON.parse(body);
      const question = messages.at(-1).content;
      asked.push(question);
      systems.push(messages[0].content);
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ message: { role: 'assistant', content: `Tides answer to: ${question}` }, done: true }));
    });
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({ server, asked, systems, origin: `http://127.0.0.1:${server.address().port}` })));
}

// Local Ollama pointed at `baseUrl`, as Settings would store it.
const useOllamaAt = (browser, baseUrl) =>
  browser.execute((url) => {
    const stored = JSON.parse(localStorage.getItem('quillmere:model-providers:v1') ?? '[]');
    const others = stored.filter((p) => p.id !== 'local-ollama');
    localStorage.setItem(
      'quillmere:model-providers:v1',
      JSON.stringify([{ id: 'local-ollama', baseUrl: url, defaultModel: 'tiny', enabled: true }, ...others]),
    );
  }, baseUrl);

const askTab = (browser, name) => browser.$('[role="tablist"][aria-label="Project thread workspace mode"]').$(`button=${name}`);

export default async function run() {
  const session = await startSession('askai');
  const ollama = await startOllama();
  let browser;
  try {
    browser = await session.openApp();
    await pageReady(browser);
    const { project, thread } = await seedCapsule(browser, session.work);
    const second = await invokeValue(browser, 'create_manual_thread', { projectId: project.id, title: 'Seal survey' });
    await invokeValue(browser, 'append_message_to_thread', { threadId: second.id, role: 'user', content: 'Count the seals on the south rocks.' });
    await useOllamaAt(browser, ollama.origin);
    await browser.setWindowSize(800, 600);
    await browser.refresh();
    await pageReady(browser);
    await go(browser, `/projects/${project.id}/${thread.id}`);
    await waitFor('the thread', async () => (await mainText(browser)).includes('Count the walruses on the north beach.'));

    await check('Ask AI replaces the composer only and keeps its question across a switch of tabs', async () => {
      await (await askTab(browser, 'Ask AI')).click();
      const question = await browser.$('textarea[aria-label="Ask AI"]');
      await question.waitForDisplayed();
      equal(await browser.$('textarea[aria-label="Add data to thread"]').isExisting(), false, 'composer replaced');
      equal((await mainText(browser)).includes('Count the walruses on the north beach.'), true, 'messages still shown');
      await question.setValue('When is low tide?');
      await browser.$('button=Context').click();
      const threadOption = await browser.$('//label[normalize-space()="Thread"]/input');
      await threadOption.waitForDisplayed();
      await threadOption.click();
      await (await askTab(browser, 'Thread Data')).click();
      await browser.$('textarea[aria-label="Add data to thread"]').waitForDisplayed();
      await (await askTab(browser, 'Ask AI')).click();
      equal(await browser.$('textarea[aria-label="Ask AI"]').getValue(), 'When is low tide?', 'question kept');
      equal(await browser.$('//label[normalize-space()="Thread"]/input').isSelected(), true, 'context option kept');
      await screenshot(browser, 'e2e-projects-ask-ai.png');
    });

    await check('the answer Ask AI stores shows in the thread while the Ask AI tab is open', async () => {
      await browser.$('button=Send').click();
      await waitFor('the answer', async () => (await mainText(browser)).includes('Tides answer to: When is low tide?'));
      equal(ollama.asked, ['When is low tide?'], 'asked once');
      // The list scrolls to what was added, so the answer is in view, not only in the list.
      await waitFor('the answer in view', () =>
        browser.execute(() => {
          const answer = [...document.querySelectorAll('article')].find((a) => a.textContent.includes('Tides answer to'));
          const list = answer?.closest('.overflow-y-auto');
          if (!answer || !list) return false;
          const [a, l] = [answer.getBoundingClientRect(), list.getBoundingClientRect()];
          return a.top >= l.top - 1 && a.top < l.bottom;
        }),
      );
      equal(await browser.$('textarea[aria-label="Ask AI"]').getValue(), '', 'question cleared after sending');
      await screenshot(browser, 'e2e-projects-ask-ai-answered.png');
    });

    await check('a preview built on one thread is dropped on switching thread, and Send carries context built on the thread shown', async () => {
      const preview = () => browser.$('[role="region"][aria-label="Context preview"]');
      await go(browser, `/projects/${project.id}/${second.id}`);
      await waitFor('the second thread', async () => (await mainText(browser)).includes('Count the seals on the south rocks.'));
      if (!(await browser.$('textarea[aria-label="Ask AI"]').isExisting())) await (await askTab(browser, 'Ask AI')).click();
      if (!(await browser.$('button=Hide Context').isExisting())) await browser.$('button=Context').click();
      for (const option of ['Thread', 'Project']) {
        const box = await browser.$(`//label[normalize-space()="${option}"]/input`);
        await box.waitForDisplayed();
        if (!(await box.isSelected())) await box.click();
      }
      await browser.$('textarea[aria-label="Ask AI"]').setValue('What was counted?');
      await browser.$('button=Preview').click();
      await (await preview()).waitForDisplayed();
      const built = await (await preview()).getText();
      equal([built.includes('Count the seals on the south rocks.'), built.includes('Selected thread: Seal survey')], [true, true], 'preview of the second thread');
      await screenshot(browser, 'e2e-projects-ask-ai-preview-before-switch.png');

      await go(browser, `/projects/${project.id}/${thread.id}`);
      await waitFor('the first thread', async () => (await mainText(browser)).includes('Count the walruses on the north beach.'));
      if (!(await browser.$('textarea[aria-label="Ask AI"]').isExisting())) await (await askTab(browser, 'Ask AI')).click();
      await browser.$('textarea[aria-label="Ask AI"]').waitForDisplayed();
      equal(await (await preview()).isExisting(), false, 'the preview is dropped');
      equal(await browser.$('[data-testid="ask-ai-chip"]').getText(), 'preview pending', 'chip');
      equal(await browser.$('textarea[aria-label="Ask AI"]').getValue(), 'What was counted?', 'the question stays');
      await screenshot(browser, 'e2e-projects-ask-ai-preview-after-switch.png');
      const asked = ollama.asked.length;
      await browser.$('button=Send').click();
      await waitFor('the answer', async () => (await mainText(browser)).includes('Tides answer to: What was counted?'));
      equal(ollama.asked.length, asked + 1, 'asked once');
      const system = ollama.systems.at(-1);
      equal([system.includes('Selected thread: Walrus survey'), system.includes('Count the walruses on the north beach.')], [true, true], 'context of the thread shown');
      equal([system.includes('Seal survey'), system.includes('south rocks')], [false, false], 'nothing of the other thread');
    });

    await check('a model server that is not there is named with its address', async () => {
      const gone = await new Promise((ok) => {
        const probe = createServer().listen(0, '127.0.0.1', () => {
          const { port } = probe.address();
          probe.close(() => ok(`http://127.0.0.1:${port}`));
        });
      });
      await useOllamaAt(browser, gone);
      await browser.refresh();
      await pageReady(browser);
      await waitFor('the thread', async () => (await mainText(browser)).includes('Count the walruses on the north beach.'));
      await (await askTab(browser, 'Ask AI')).click();
      await browser.$('textarea[aria-label="Ask AI"]').setValue('Anyone there?');
      await browser.$('button=Send').click();
      const alert = await browser.$('section[aria-label="Ask AI panel"] [role="alert"]');
      await alert.waitForDisplayed();
      const text = await alert.getText();
      if (!text.startsWith(`Error: Could not reach Local Ollama at ${gone}. `)) throw new Error(`failure text: ${text}`);
    });
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    session.stop();
    ollama.server.close();
  }
}
