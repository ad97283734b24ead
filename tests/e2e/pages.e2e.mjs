// Every page against the real back end, in the default 800×600 window: with a capsule holding an
// imported export (with an image), a manual project and a little of everything else, each page
// opens, its commands are all known to the back end and answered without error, it shows what the
// capsule holds, and the first row of its main list or form starts within the window.
import { join } from 'node:path';
import { check, equal, go, headerText, invokeValue, mainText, pageReady, screenshot, startSession, waitFor } from './harness.mjs';
import { writeLargeExport, writeManyThreadsExport } from './largeExport.mjs';
import { readPageTable } from './pageTable.mjs';
import { seedCapsule } from './seed.mjs';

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

// What each page of the page table shows with the seeded capsule, in the order they are opened;
// `first` finds the first row of the page's main list or form.
const PAGE_CHECKS = [
  { path: '/library', shows: 'ChatGPT', first: 'section[aria-label="Library"] li' },
  { path: '/projects', shows: 'Field Notes', first: 'section[aria-label="Projects"] li' },
  { path: '/search', first: 'main form input[type="search"]' },
  { path: '/', first: '[data-testid="current-memory-item"]' },
  { path: '/memory', shows: 'survey.units', first: '[data-testid^="memory-card-"]' },
  { path: '/proposals', first: '[data-testid^="proposal-row-"]' },
  { path: '/settings', section: 'Capsules', shows: 'Field Notes Capsule', first: 'nav[aria-label="Settings sections"] button' },
  { path: '/curations', shows: 'Beach counts', first: '[data-testid="evidence-entry"]' },
  { path: '/annotations', shows: 'Check the tide tables', first: '[data-testid="annotation-entry"]' },
  { path: '/fragments', shows: 'North beach count', first: 'main ul > li' },
  { path: '/evals', first: 'main .grid > section' },
  // On a narrow window the Lab opens on its navigator until a thread is chosen.
  { path: '/lab', shows: 'Field Notes', first: 'nav[aria-label="Lab navigator"] li' },
  { path: '/dataset', shows: 'survey.units', first: 'section[aria-label="Candidate Queue"] ul[aria-label="Candidates"] > li' },
  { path: '/training', first: 'section[aria-label="Readiness Gates"] li' },
];

// The header names the page, as the page table labels it, once its route has rendered. A page of
// the table without checks here fails the run.
const PAGES = (() => {
  const table = new Map(readPageTable().map((row) => [row.path, row.label]));
  const unchecked = [...table.keys()].filter((path) => !PAGE_CHECKS.some((page) => page.path === path));
  const unknown = PAGE_CHECKS.filter((page) => !table.has(page.path)).map((page) => page.path);
  if (unchecked.length || unknown.length)
    throw new Error(`page checks and page table differ: unchecked ${unchecked.join(' ') || '-'}, unknown ${unknown.join(' ') || '-'}`);
  return PAGE_CHECKS.map((page) => ({ ...page, header: table.get(page.path) }));
})();

// Text that the page cuts although the window has room for it: the page header (title,
// description, figures, actions), the improvement lifecycle bar, the thread overview tiles, hints,
// and the titles of the thread list when the window is wide. Each finding names the element and text.
const cutText = (browser, wide) =>
  browser.execute((wideWindow) => {
    const found = [];
    const cut = (el) => el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;
    const hidden = (el) => el.getClientRects().length === 0;
    const report = (where, el) => found.push(`${where}: "${el.textContent.trim().slice(0, 60)}"`);
    const title = document.querySelector('main h1');
    const header = title?.parentElement;
    if (header) {
      for (const el of [header, ...header.querySelectorAll('*')]) {
        if (el.textContent.trim() === '' || el.matches('input, select, textarea, option') || el.closest('.sr-only')) continue;
        if (hidden(el)) report('hidden in the page header', el);
        else if (cut(el) && getComputedStyle(el).overflow !== 'visible') report('cut in the page header', el);
      }
    }
    const bar = document.querySelector('nav[aria-label="Model improvement lifecycle"]');
    if (bar && (bar.scrollWidth > bar.clientWidth + 1 || [...bar.querySelectorAll('a')].some(cut))) report('lifecycle bar', bar);
    for (const dt of document.querySelectorAll('section[aria-label="Thread"] dl dt')) if (!hidden(dt) && cut(dt)) report('tile label', dt);
    for (const tip of document.querySelectorAll('main [role="status"] span')) if (!hidden(tip) && cut(tip)) report('hint', tip);
    if (wideWindow) {
      for (const b of document.querySelectorAll('section[aria-label="Threads"] li > button')) {
        if (!hidden(b) && cut(b)) report('thread title', b);
      }
    }
    return found;
  }, wide);

// The rows of a list that show no text or have no accessible name, by their place in the list.
const blankRows = (browser, selector) =>
  browser.execute((sel) => {
    const rows = [...document.querySelectorAll(sel)].filter((b) => b.getClientRects().length > 0);
    if (rows.length === 0) return ['no rows shown'];
    return rows.flatMap((b, i) => (b.innerText.trim() === '' || (b.getAttribute('aria-label') ?? b.textContent).trim() === '' ? [`row ${i}`] : []));
  }, selector);

// Where the first row starts, against the window's height.
const firstRowTop = (browser, selector) =>
  browser.execute((sel) => {
    const row = [...document.querySelectorAll(sel)].find((e) => e.getClientRects().length > 0);
    return row ? { top: Math.round(row.getBoundingClientRect().top), height: window.innerHeight } : null;
  }, selector);

export default async function run() {
  const session = await startSession('pages');
  let browser;
  try {
    browser = await session.openApp();
    await pageReady(browser);
    const { project, thread } = await seedCapsule(browser, session.work);
    // Enough of an account export to fill the lists, and a thread whose title is long.
    const bulk = join(session.work, 'bulk-conversations.json');
    writeLargeExport(bulk, 4);
    await invokeValue(browser, 'import_ai_export', { provider: 'chatgpt', path: bulk });
    // Thousands of threads, some without a title, as real exports hold them.
    const many = join(session.work, 'many-conversations.json');
    writeManyThreadsExport(many, { count: 3000, longAt: -1, longTurns: 0, untitledEvery: 5 });
    await invokeValue(browser, 'import_ai_export', { provider: 'chatgpt', path: many });
    const research = await invokeValue(browser, 'create_project', { name: 'Long-running field research' });
    const longThread = await invokeValue(browser, 'create_manual_thread', { projectId: research.id, title: 'Long-running research on walrus counts' });
    await invokeValue(browser, 'append_message_to_thread', { threadId: longThread.id, role: 'user', content: 'Where do the counts stand?' });
    const projects = await invokeValue(browser, 'list_projects');
    const imported = projects.find((p) => p.origin !== 'manual');
    const manyProject = projects.find((p) => p.message_count === 6000);
    const untitled = (await invokeValue(browser, 'list_threads', { projectId: manyProject.id })).find((t) => t.title === '');
    const importedThread = (await invokeValue(browser, 'list_threads', { projectId: imported.id }))[0];
    // Pages with a selection, seen at both window sizes as well.
    const SELECTED = [
      { path: `/library/${imported.id}/${importedThread.id}`, header: 'Library', name: 'library-thread' },
      { path: `/projects/${research.id}/${longThread.id}`, header: 'Projects', name: 'projects-thread' },
      { path: `/lab/${research.id}/${longThread.id}`, header: 'Lab', name: 'lab-thread' },
      { path: `/library/${manyProject.id}/${untitled.id}`, header: 'Library', name: 'library-untitled', rows: 'section[aria-label="Threads"] li > button' },
      { path: `/lab/${manyProject.id}/${untitled.id}`, header: 'Lab', name: 'lab-untitled', rows: 'nav[aria-label="Lab navigator"] li button[title]' },
    ];
    await browser.setWindowSize(800, 600);
    await waitFor('the 800×600 window', async () => (await browser.execute(() => [innerWidth, innerHeight])).join() === '800,600');
    await browser.refresh();
    await pageReady(browser);
    await recordCommands(browser);

    const shotName = (page) => (page.name ? `-${page.name}` : page.path === '/' ? '-workbench' : page.path.replaceAll('/', '-'));
    const open = async (page) => {
      await go(browser, page.path);
      await waitFor(page.header, async () => (await headerText(browser))[0] === page.header);
      await waitFor(`${page.path} to load`, async () => !(await mainText(browser)).includes('Loading workspace'));
      await settle(browser);
    };

    for (const page of PAGES) {
      await check(`${page.path} opens at 800×600, every command it sends is answered without error, its first row in view`, async () => {
        await open(page);
        equal(await takeErrors(browser), [], 'command errors');
        await screenshot(browser, `e2e-page${shotName(page)}.png`);
        equal(await cutText(browser, false), [], 'text cut at 800×600');
        if (page.first) {
          const row = await waitFor(`the first row of ${page.path}`, () => firstRowTop(browser, page.first));
          if (row.top >= row.height) throw new Error(`the first row of ${page.path} starts at y=${row.top}, below the ${row.height} px window`);
        }
        if (page.section) await browser.$('main').$(`button*=${page.section}`).click();
        if (page.shows) {
          await waitFor(`"${page.shows}" on ${page.path}`, async () => (await mainText(browser)).includes(page.shows));
        }
      });
    }

    for (const page of SELECTED) {
      await check(`${page.path} at 800×600 cuts no header, bar or tile text`, async () => {
        await open(page);
        equal(await takeErrors(browser), [], 'command errors');
        await screenshot(browser, `e2e-page${shotName(page)}.png`);
        equal(await cutText(browser, false), [], 'text cut at 800×600');
      });
    }

    await browser.setWindowSize(1280, 800);
    await waitFor('the 1280×800 window', async () => (await browser.execute(() => [innerWidth, innerHeight])).join() === '1280,800');
    for (const page of [...PAGES, ...SELECTED]) {
      await check(`${page.path} at 1280×800 cuts no header, bar, tile or thread title text`, async () => {
        await open(page);
        equal(await takeErrors(browser), [], 'command errors');
        await screenshot(browser, `e2e-page${shotName(page)}-1280.png`);
        equal(await cutText(browser, true), [], 'text cut at 1280×800');
        // The wide window shows the thread list beside the thread.
        if (page.rows) equal(await blankRows(browser, page.rows), [], 'rows without a name');
      });
    }
    await browser.setWindowSize(800, 600);
    await waitFor('the 800×600 window', async () => (await browser.execute(() => [innerWidth, innerHeight])).join() === '800,600');

    await check('a search field with text shows one clear button, its own', async () => {
      await go(browser, '/dataset');
      const field = await browser.$('main input[type="search"][placeholder="Search candidates"]');
      await field.waitForDisplayed({ timeout: 20000 });
      await field.setValue('walrus');
      await waitFor('the clear button', async () => (await browser.$$('button[aria-label="Clear search"]').length) === 1);
      // The web view's own clear button would stand beside ours; the screenshot shows there is none.
      await screenshot(browser, 'e2e-search-field-clear.png');
      await browser.$('button[aria-label="Clear search"]').click();
    });

    await check('a search lists its hits at 800×600, the first in view', async () => {
      await go(browser, '/search');
      await browser.$('main form input[type="search"]').setValue('walruses');
      await browser.$('main form button[type="submit"]').click();
      await waitFor('the hits', async () => (await browser.$$('[data-testid="search-result"]').length) > 0);
      await settle(browser);
      equal(await takeErrors(browser), [], 'command errors');
      const row = await firstRowTop(browser, '[data-testid="search-result"]');
      if (row.top >= row.height) throw new Error(`the first hit starts at y=${row.top}`);
      await screenshot(browser, 'e2e-search-results.png');
    });

    await check('a project and its thread open from the Projects page, with its counters and readable Markdown', async () => {
      await go(browser, `/projects/${project.id}/${thread.id}`);
      await waitFor('the message', async () => (await mainText(browser)).includes('Count the walruses on the north beach.'));
      await settle(browser);
      await screenshot(browser, 'e2e-page-project-thread.png');
      equal(await takeErrors(browser), [], 'command errors');
      await waitFor('the counters', async () => /1 thread · 2 messages · 1 active memory/.test(await mainText(browser)));
      const styles = await browser.execute(() => {
        const article = [...document.querySelectorAll('article')].find((a) => a.textContent.includes('Survey plan'));
        const px = (el) => parseFloat(getComputedStyle(el).fontSize);
        const body = article.querySelector('p');
        const heading = article.querySelector('h1');
        const code = article.querySelector('pre code');
        return { body: px(body), heading: px(heading), weight: Number(getComputedStyle(heading).fontWeight), code: px(code) };
      });
      if (!(styles.heading > styles.body && styles.weight >= 600)) throw new Error(`heading not set apart: ${JSON.stringify(styles)}`);
      if (styles.code < 12) throw new Error(`code block at ${styles.code}px`);
    });
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    session.stop();
  }
}
