// Every page against the real back end: with a capsule holding an imported export and a manual
// project, each page opens, its commands are all known to the back end and answered without
// error, and it shows what the capsule holds.
import { fieldNotesCapsule, go } from './capsuleFixture.mjs';
import { check, equal, headerText, mainText, pageReady, screenshot, startSession, waitFor } from './harness.mjs';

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
  { path: '/lab', header: 'Lab' },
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

export default async function run() {
  const session = await startSession('pages');
  let browser;
  try {
    browser = await session.openApp();
    await pageReady(browser);
    await fieldNotesCapsule(browser, session, 'pages passphrase');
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
