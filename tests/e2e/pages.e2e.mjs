// Every page against the real back end: with a capsule holding an imported export and a manual
// project, each page opens, its commands are all known to the back end and answered without
// error, and it shows what the capsule holds.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, equal, headerText, invokeValue, mainText, pageReady, screenshot, startSession, waitFor } from './harness.mjs';

// A ChatGPT conversations file of one conversation: a question and its answer.
function chatgptExport() {
  const node = (id, parent, role, text, children) => ({
    id,
    parent,
    children,
    message: { id, author: { role, name: null, metadata: {} }, create_time: 1714000000, content: { content_type: 'text', parts: [text] } },
  });
  const mapping = {
    root: { id: 'root', message: null, parent: null, children: ['q'] },
    q: node('q', 'root', 'user', 'How do tides work?', ['a']),
    a: node('a', 'q', 'assistant', 'The moon pulls the oceans.', []),
  };
  return JSON.stringify([{ title: 'Tides', create_time: 1714000000, mapping, current_node: 'a' }]);
}

// Records every command the page sends and every error the back end answers.
const recordCommands = (browser) =>
  browser.execute(() => {
    const names = new Map();
    window.__commands = { sent: 0, answered: 0, errors: [] };
    document.addEventListener('quillmere:command', (event) => {
      names.set(event.detail.id, event.detail.name);
      window.__commands.sent += 1;
    });
    document.addEventListener('quillmere:command-reply', (event) => {
      const { id, reply } = event.detail ?? {};
      if (!names.has(id)) return;
      window.__commands.answered += 1;
      try {
        const envelope = JSON.parse(reply);
        if ('error' in envelope) window.__commands.errors.push(`${names.get(id)}: ${envelope.error}`);
      } catch {
        window.__commands.errors.push(`${names.get(id)}: unreadable reply`);
      }
      names.delete(id);
    });
  });

const takeErrors = (browser) =>
  browser.execute(() => {
    const errors = window.__commands.errors;
    window.__commands.errors = [];
    return errors;
  });

// Quiet: every command sent has been answered, twice in a row across two frames.
async function settle(browser) {
  await waitFor('the page to finish its commands', async () => {
    const quiet = () =>
      browser.executeAsync((done) =>
        requestAnimationFrame(() => requestAnimationFrame(() => done(window.__commands.sent === window.__commands.answered))),
      );
    return (await quiet()) && (await quiet());
  });
}

// The header names the page once its route has rendered.
const PAGES = [
  { path: '/library', header: 'Library', shows: 'ChatGPT' },
  { path: '/projects', header: 'Projects', shows: 'Field Notes' },
  { path: '/search', header: 'Search' },
  { path: '/', header: 'Workbench' },
  { path: '/memory', header: 'Saved Memory' },
  { path: '/proposals', header: 'Proposals' },
  { path: '/settings', header: 'Settings', section: 'Capsules', shows: 'Field Notes Capsule' },
  { path: '/curations', header: 'Evidence Sets' },
  { path: '/annotations', header: 'Annotations' },
  { path: '/fragments', header: 'Fragments' },
  { path: '/evals', header: 'Evals' },
  { path: '/dataset', header: 'Dataset' },
  { path: '/training', header: 'Training' },
];

// A client-side navigation, as a link inside the app makes it.
const go = (browser, path) =>
  browser.execute((to) => {
    history.pushState({}, '', to);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);

export default async function run() {
  const session = await startSession('pages');
  let browser;
  try {
    browser = await session.openApp();
    await pageReady(browser);
    const exportFile = join(session.work, 'conversations.json');
    writeFileSync(exportFile, chatgptExport());
    await invokeValue(browser, 'create_capsule_entry', { name: 'Field Notes Capsule', path: 'field.db', description: null, color: null });
    await invokeValue(browser, 'create_capsule', { path: 'field.db', passphrase: 'pages passphrase' });
    await invokeValue(browser, 'import_ai_export', { provider: 'chatgpt', path: exportFile });
    const project = await invokeValue(browser, 'create_project', { name: 'Field Notes' });
    const thread = await invokeValue(browser, 'create_manual_thread', { projectId: project.id, title: 'Walrus survey' });
    await invokeValue(browser, 'append_message_to_thread', { threadId: thread.id, role: 'user', content: 'Count the walruses on the north beach.' });
    await browser.refresh();
    await pageReady(browser);
    await recordCommands(browser);

    for (const page of PAGES) {
      await check(`${page.path} opens and every command it sends is answered without error`, async () => {
        await go(browser, page.path);
        await waitFor(page.header, async () => (await headerText(browser))[0] === page.header);
        await waitFor(`${page.path} to load`, async () => !(await mainText(browser)).includes('Loading workspace'));
        await settle(browser);
        equal(await takeErrors(browser), [], 'command errors');
        await screenshot(browser, `e2e-page${page.path === '/' ? '-workbench' : page.path.replaceAll('/', '-')}.png`);
        if (page.section) await browser.$('main').$(`button*=${page.section}`).click();
        if (page.shows) {
          await waitFor(`"${page.shows}" on ${page.path}`, async () => (await mainText(browser)).includes(page.shows));
        }
      });
    }

    await check('a project and its thread open from the Projects page', async () => {
      await go(browser, '/projects');
      await waitFor('the project', async () => (await mainText(browser)).includes('Field Notes'));
      await browser.$('main').$('button*=Field Notes').click();
      await waitFor('the thread', async () => (await mainText(browser)).includes('Walrus survey'));
      await browser.$('main').$('button*=Walrus survey').click();
      await settle(browser);
      await screenshot(browser, 'e2e-page-project-thread.png');
      await waitFor('the message', async () => (await mainText(browser)).includes('Count the walruses on the north beach.'));
      equal(await takeErrors(browser), [], 'command errors');
    });
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    session.stop();
  }
}
