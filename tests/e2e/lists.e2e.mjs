// Long lists in the real window, on a capsule of a few thousand imported threads with one long
// thread: the lists mount only rows near view yet count every item, a path to a thread and message
// far down brings both into view, the keyboard focus stays on its row while the list scrolls away,
// the thread filter shows the right row, the delete confirmations say how much goes, and the Lab's
// message log opens at its end and keeps to it through a chat turn.
import { join } from 'node:path';
import {
  check,
  createOpenCapsule,
  equal,
  go,
  invokeValue,
  pageReady,
  screenshot,
  startSession,
  waitFor,
} from './harness.mjs';
import { PROVIDERS_KEY, SETTINGS_KEY, settings, store } from './labSettings.mjs';
import { writeManyThreadsExport } from './largeExport.mjs';
import { startModelStub } from './modelStub.mjs';

const THREADS = 3000;
const LONG_AT = 2345;
const LONG_TURNS = 600;
// The long thread ends in answers many screens tall, measured only once they are mounted.
const TALL_TAIL = 12;

const threadsPanel = 'section[aria-label="Threads"]';

// Where an element sits against the box it scrolls in: inside, or how far outside.
const placeOf = (browser, selector) =>
  browser.execute((sel) => {
    const el = document.querySelector(sel);
    if (!el) return null;
    let box = el.parentElement;
    while (box && !/(auto|scroll)/.test(getComputedStyle(box).overflowY)) box = box.parentElement;
    const r = el.getBoundingClientRect();
    const b = (box ?? document.documentElement).getBoundingClientRect();
    return {
      inView: r.top >= b.top - 1 && r.bottom <= b.bottom + 1,
      top: Math.round(r.top - b.top),
      boxHeight: Math.round(b.height),
    };
  }, selector);

// The Lab's log stands at its end with this message's foot in view.
const atLogEnd = (browser, messageId) =>
  browser.execute((id) => {
    const log = document.querySelector('[role="log"][aria-label="Lab messages"]');
    const el = document.getElementById(`message-${id}`);
    if (!log || !el) return false;
    const r = el.getBoundingClientRect();
    const b = log.getBoundingClientRect();
    return log.scrollHeight - log.scrollTop - log.clientHeight <= 96 && r.bottom <= b.bottom + 1 && r.bottom > b.top;
  }, messageId);

const rowCount = (browser, panel) => browser.execute((sel) => document.querySelectorAll(`${sel} li`).length, panel);

export default async function run() {
  const session = await startSession('lists');
  const stub = await startModelStub();
  let browser;
  try {
    browser = await session.openApp();
    await pageReady(browser);
    await createOpenCapsule(browser, 'Many Threads', 'many.db');
    const exportFile = join(session.work, 'conversations.json');
    writeManyThreadsExport(exportFile, {
      count: THREADS,
      longAt: LONG_AT,
      longTurns: LONG_TURNS,
      tallTail: TALL_TAIL,
    });
    await invokeValue(browser, 'import_ai_export', {
      provider: 'chatgpt',
      path: exportFile,
    });
    const [project] = await invokeValue(browser, 'list_projects');
    const threads = await invokeValue(browser, 'list_threads', {
      projectId: project.id,
    });
    // The list shows the threads in the order the back end lists them.
    const at = threads.findIndex((t) => t.title === `Conversation ${LONG_AT}`);
    const long = threads[at];
    const messages = await invokeValue(browser, 'get_thread_messages', {
      threadId: long.id,
    });
    equal([threads.length, messages.length], [THREADS, LONG_TURNS], 'the imported threads and the long one');
    const target = messages[450];
    await store(browser, PROVIDERS_KEY, [
      { id: 'local-ollama', baseUrl: stub.origin, defaultModel: 'stub-model', enabled: true },
    ]);
    await store(browser, SETTINGS_KEY, settings());
    await browser.setWindowSize(1280, 800);
    await browser.refresh();
    await pageReady(browser);

    await check(
      'a path to a thread and message far down shows both in view, with only rows near view mounted',
      async () => {
        await go(browser, `/library/${project.id}/${long.id}?msg=${target.id}`);
        await waitFor(
          'the message to be centred in view',
          async () => (await placeOf(browser, `#message-${target.id}`))?.inView,
        );
        const highlighted = await browser.execute(
          (id) => document.querySelector(`#message-${id} article`).className,
          target.id,
        );
        if (!/ring/.test(highlighted)) throw new Error(`message ${target.id} is not highlighted: ${highlighted}`);
        // The messages before it come in after it showed; it stays in view.
        await browser.pause(1500);
        equal((await placeOf(browser, `#message-${target.id}`))?.inView, true, 'the message still in view');
        const selected = `${threadsPanel} button[aria-current="true"]`;
        await waitFor('the chosen thread in the list', async () => (await placeOf(browser, selected))?.inView);
        equal(
          await browser.execute((sel) => {
            const row = document.querySelector(sel);
            return row.getAttribute('aria-label') ?? row.textContent;
          }, selected),
          `Conversation ${LONG_AT}`,
          'the selected row',
        );
        equal(await browser.$(`${threadsPanel} p`).getText(), `${THREADS} items`, 'the count of every thread');
        const rows = await rowCount(browser, threadsPanel);
        const bubbles = await browser.execute(() => document.querySelectorAll('[id^="message-"]').length);
        if (rows > 120 || bubbles > 60) throw new Error(`${rows} thread rows and ${bubbles} messages mounted`);
        equal(
          await browser.execute(
            (sel) => document.querySelector(`${sel} li`).getAttribute('aria-setsize'),
            threadsPanel,
          ),
          String(THREADS),
          'the set size screen readers hear',
        );
        await screenshot(browser, 'e2e-lists-library-1280.png');
      },
    );

    await check('the delete confirmations name the conversations and messages they remove', async () => {
      const messageCount = project.message_count.toLocaleString('en-US');
      const cases = [
        ['Library', project.name, 'Delete Library?', `It removes 3,000 conversations and ${messageCount} messages.`],
        ['Threads', long.title, 'Delete Thread?', `It removes 1 conversation and ${LONG_TURNS} messages.`],
      ];
      for (const [panel, name, title, text] of cases) {
        const row = await browser.$(`//section[@aria-label="${panel}"]//li[.//button[@aria-label="${name}" or normalize-space()="${name}"]]`);
        // The row's menu shows only on hover and may hang below the list's scrolling box, where a
        // pointer cannot reach it; script clicks do as the pointer would.
        await browser.execute((el) => el.click(), await row.$('button[aria-label="Actions"]'));
        await browser.execute((el) => el.click(), await row.$('//*[@role="menuitem"][normalize-space()="Delete"]'));
        const dialog = await browser.$('[role="alertdialog"]');
        await dialog.waitForExist({ timeout: 10000 });
        await waitFor(`the counts in "${title}"`, async () => (await dialog.getText()).includes(text));
        equal(await dialog.$('h2').getText(), title, 'the dialog title');
        await screenshot(browser, `e2e-lists-delete-${panel.toLowerCase()}.png`);
        await dialog.$('button=Cancel').click();
        await waitFor('the dialog to close', async () => !(await dialog.isExisting()));
      }
    });

    await check(
      'the keyboard focus stays on its row while the list scrolls away and back, and Tab moves on down the list',
      async () => {
        const focusedRow = () =>
          browser.execute((sel) => {
            const el = document.activeElement;
            return el?.closest(sel) ? (el.getAttribute('aria-label') ?? el.textContent) : null;
          }, threadsPanel);
        await browser.execute(
          (sel) => document.querySelector(`${sel} button[aria-current="true"]`).focus(),
          threadsPanel,
        );
        equal(await focusedRow(), `Conversation ${LONG_AT}`, 'focused row');
        const scrollList = (top) =>
          browser.execute(
            (sel, to) => {
              const box = document.querySelector(`${sel} li`).closest('ul').parentElement;
              box.scrollTop = to;
            },
            threadsPanel,
            top,
          );
        await scrollList(0);
        await waitFor('the first rows', () =>
          browser.execute(
            (sel, title) => [...document.querySelectorAll(`${sel} li button`)].some((b) => (b.getAttribute('aria-label') ?? b.textContent) === title),
            threadsPanel,
            threads[0].title,
          ),
        );
        equal(await focusedRow(), `Conversation ${LONG_AT}`, 'focus after scrolling away');
        // Tab goes through the row's menu button to the next row.
        let next = null;
        for (let i = 0; i < 4 && (next === null || next === '⋯' || next === 'Actions' || next === `Conversation ${LONG_AT}`); i++) {
          await browser.keys('Tab');
          next = await focusedRow();
        }
        equal(next, threads[at + 1].title, 'focus after Tab');
        await waitFor(
          'the focused row in view',
          async () => (await placeOf(browser, `${threadsPanel} button:focus`))?.inView,
        );
      },
    );

    await check(
      'the thread filter shows the matching row at once and opens it; clearing it shows every thread again',
      async () => {
        const search = await browser.$(`${threadsPanel} input`);
        await search.click();
        await browser.keys('conversation 17');
        await waitFor(
          'the filtered count',
          async () => (await browser.$(`${threadsPanel} p`).getText()) === '111 items',
        );
        const shownTitles = await browser.execute(
          (sel) =>
            [...document.querySelectorAll(`${sel} li button[type="button"]:not([aria-label="Actions"])`)].map(
              (b) => b.getAttribute('aria-label') ?? b.textContent,
            ),
          threadsPanel,
        );
        const expected = threads.filter((t) => t.title.toLowerCase().includes('conversation 17')).map((t) => t.title);
        equal(shownTitles, expected.slice(0, shownTitles.length), 'the filtered rows, from the top');
        const chosen = threads.find((t) => t.title === 'Conversation 1797');
        await browser.execute(
          (sel) =>
            [...document.querySelectorAll(`${sel} li button`)]
              .find((b) => (b.getAttribute('aria-label') ?? b.textContent) === 'Conversation 1797')
              .click(),
          threadsPanel,
        );
        await waitFor('the thread to open', async () =>
          (await browser.getUrl()).endsWith(`/library/${project.id}/${chosen.id}`),
        );
        await waitFor('its messages', () =>
          browser.execute(() => document.querySelectorAll('[id^="message-"]').length === 2),
        );
        await browser.$(`${threadsPanel} button[aria-label="Clear search"]`).click();
        await waitFor(
          'every thread counted again',
          async () => (await browser.$(`${threadsPanel} p`).getText()) === `${THREADS} items`,
        );
      },
    );

    await check('at 800×600 the thread list and the long thread still open at the chosen places', async () => {
      await browser.setWindowSize(800, 600);
      try {
        await go(browser, `/library/${project.id}/${long.id}?msg=${messages[300].id}`);
        await waitFor(
          'the message in view',
          async () => (await placeOf(browser, `#message-${messages[300].id}`))?.inView,
        );
        await screenshot(browser, 'e2e-lists-thread-800.png');
        await browser.$('button[role="tab"]=threads').click();
        await screenshot(browser, 'e2e-lists-threads-800.png');
        await waitFor(
          'the chosen thread in the list',
          async () => (await placeOf(browser, `${threadsPanel} button[aria-current="true"]`))?.inView,
        );
        await screenshot(browser, 'e2e-lists-threads-800.png');
      } finally {
        await browser.setWindowSize(1280, 800);
      }
    });

    await check('the Lab opens the long thread at its newest message, with the navigator at the thread', async () => {
      await go(browser, `/lab/${project.id}/${long.id}`);
      const last = messages.at(-1);
      await waitFor('the newest message at the end of the log', () => atLogEnd(browser, last.id), 30000);
      // Rows near the end are measured taller after the log went to its end; it stays there.
      await browser.pause(1500);
      equal(await atLogEnd(browser, last.id), true, 'the log still at its newest message');
      equal(await browser.$('button=Scroll to Bottom').isExisting(), false, '"Scroll to Bottom" shown');
      const bubbles = await browser.execute(() => document.querySelectorAll('[id^="message-"]').length);
      if (bubbles > 60) throw new Error(`${bubbles} messages mounted`);
      const row = `nav[aria-label="Lab navigator"] button[title="Conversation ${LONG_AT}"]`;
      await screenshot(browser, 'e2e-lists-lab-1280.png');
      await waitFor('the thread in the navigator', async () => (await placeOf(browser, row))?.inView);
    });

    await check("a chat turn on the long thread ends with the model's reply at the end of the log", async () => {
      const marker = `lists turn ${Date.now()}`;
      await browser.$('textarea[placeholder^="Message as"]').setValue(marker);
      await browser.$('button=Send').click();
      const reply = await waitFor('the reply', () =>
        browser.execute((text) => {
          const article = [...document.querySelectorAll('article[aria-label="assistant message"]')].find((a) =>
            a.textContent.includes(text),
          );
          return article?.closest('[id^="message-"]')?.id.slice('message-'.length) ?? null;
        }, marker),
      );
      await browser.pause(1000);
      equal(await atLogEnd(browser, Number(reply)), true, 'the reply at the end of the log');
      await screenshot(browser, 'e2e-lists-lab-turn-1280.png');
    });
  } catch (e) {
    await check('the lists suite', () => {
      throw e;
    });
  } finally {
    await browser?.deleteSession().catch(() => {});
    await stub.close();
    session.stop();
  }
}
