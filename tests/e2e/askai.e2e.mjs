// The Projects page's "Ask AI" in the real window, against a small local server that speaks the
// Ollama chat API: it stands in for the composer only, so the answer it stores shows in the thread
// above it; what was typed survives a switch of tabs; a server that is not there is named.
import { createServer } from 'node:http';
import { check, equal, go, mainText, pageReady, screenshot, startSession, waitFor } from './harness.mjs';
import { seedCapsule } from './seed.mjs';

// Answers every chat with a fixed reply naming the question; counts what it was asked.
function startOllama() {
  const asked = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'content-type' };
      if (req.method === 'OPTIONS') {
        res.writeHead(204, cors).end();
        return;
      }
      const question = JSON.parse(body).messages.at(-1).content;
      asked.push(question);
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ message: { role: 'assistant', content: `Tides answer to: ${question}` }, done: true }));
    });
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({ server, asked, origin: `http://127.0.0.1:${server.address().port}` })));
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
