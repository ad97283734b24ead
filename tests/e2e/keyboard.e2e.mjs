// The keyboard in the real window: dialogs that open with a starting text select it, so typing
// replaces it; the narrow-window drawer takes the focus, keeps Tab inside and closes on Escape; a
// confirmation opened from an item menu gives the focus back to that menu's button; the media
// preview keeps Tab inside and gives the focus back on Escape.
import { check, equal, go, pageReady, screenshot, startSession, waitFor } from './harness.mjs';
import { seedCapsule } from './seed.mjs';

// The focused element, described well enough to tell where it is.
const focused = (browser) =>
  browser.execute(() => {
    const el = document.activeElement;
    const layer = el?.closest('[role="dialog"], [role="alertdialog"]');
    return {
      tag: el?.tagName ?? null,
      label: el?.getAttribute('aria-label') ?? el?.textContent?.trim().slice(0, 40) ?? null,
      marked: el?.dataset?.e2e ?? null,
      layer: layer ? layer.getAttribute('aria-label') ?? layer.querySelector('h2')?.textContent ?? '' : null,
    };
  });

// Marks an element so that the focus can be checked to come back to exactly it, and focuses it.
// Virtual list rows mount a frame after their panel shows, so the element is waited for first.
const markAndFocus = async (browser, selector, mark) => {
  await browser.$(selector).waitForExist();
  return browser.execute(
    (sel, m) => {
      const el = document.querySelector(sel);
      el.dataset.e2e = m;
      el.focus();
      return document.activeElement === el;
    },
    selector,
    mark,
  );
};

async function pressTabs(browser, count, layer) {
  for (let i = 0; i < count; i++) {
    await browser.keys('Tab');
    const where = await focused(browser);
    if (where.layer !== layer) throw new Error(`Tab ${i + 1} left "${layer}" for ${JSON.stringify(where)}`);
  }
}

async function typeOverStartingText(browser, button, field, typed) {
  await browser.$(`button=${button}`).click();
  const input = await browser.$(`[role="dialog"] input`);
  await input.waitForDisplayed();
  const selection = await browser.execute(() => {
    const el = document.activeElement;
    return [el.tagName, el.value, el.selectionStart, el.selectionEnd];
  });
  equal(selection.slice(0, 2), ['INPUT', field], `${button}: focused field`);
  equal(selection.slice(2), [0, field.length], `${button}: the starting text selected`);
  await browser.keys(typed);
  equal(await input.getValue(), typed, `${button}: typed over the starting text`);
  await browser.keys('Escape');
  await waitFor('the dialog to close', async () => (await browser.$$('[role="dialog"]').length) === 0);
}

export default async function run() {
  const session = await startSession('keyboard');
  let browser;
  try {
    browser = await session.openApp();
    await pageReady(browser);
    await seedCapsule(browser, session.work);
    await browser.setWindowSize(800, 600);
    await browser.refresh();
    await pageReady(browser);

    await check('"New Project" and "New Thread" open with their text selected, so typing replaces it', async () => {
      await go(browser, '/projects');
      await waitFor('the projects', async () => (await browser.$$('section[aria-label="Projects"] li').length) > 0);
      await typeOverStartingText(browser, 'New Project', 'New Project', 'Walrus Survey');
      await browser.$('section[aria-label="Projects"] li button').click();
      await browser.$('button=New Thread').waitForDisplayed();
      await typeOverStartingText(browser, 'New Thread', 'New Thread', 'North beach');
    });

    await check('Escape from a confirmation opened from an item menu gives the focus back to the menu button', async () => {
      // At 800 px the page shows one panel at a time; the project list is the first.
      await browser.$('[role="tablist"][aria-label="Project workspace panels"] button').click();
      const menu = 'section[aria-label="Projects"] li button[aria-label="Actions"]';
      equal(await markAndFocus(browser, menu, 'project-actions'), true, 'menu button focused');
      await browser.keys('Enter');
      await browser.$('[role="menuitem"]=Delete').waitForDisplayed();
      await browser.execute(() => [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent === 'Delete').focus());
      await browser.keys('Enter');
      await browser.$('[role="alertdialog"]').waitForDisplayed();
      equal((await focused(browser)).layer, 'Delete Project?', 'focus inside the confirmation');
      await pressTabs(browser, 4, 'Delete Project?');
      await browser.keys('Escape');
      await waitFor('the confirmation to close', async () => (await browser.$$('[role="alertdialog"]').length) === 0);
      equal((await focused(browser)).marked, 'project-actions', 'focus back on the menu button');
    });

    await check('the media preview keeps Tab inside and gives the focus back on Escape', async () => {
      await go(browser, '/library');
      await browser.$('button=Media').click();
      const asset = await browser.$('button*=tide-chart');
      await asset.waitForDisplayed();
      await browser.execute((el) => (el.dataset.e2e = 'asset'), asset);
      await asset.click();
      await browser.$('[role="dialog"]').waitForDisplayed();
      const inside = await focused(browser);
      if (!inside.layer?.startsWith('Preview ')) throw new Error(`focus not in the preview: ${JSON.stringify(inside)}`);
      await screenshot(browser, 'e2e-media-preview.png');
      await pressTabs(browser, 3, inside.layer);
      await browser.keys('Escape');
      await waitFor('the preview to close', async () => (await browser.$$('[role="dialog"]').length) === 0);
      equal((await focused(browser)).marked, 'asset', 'focus back on the asset');
    });

    await check('the narrow-window drawer takes the focus, keeps Tab inside and closes on Escape', async () => {
      await browser.setWindowSize(600, 600);
      await waitFor('the narrow window', async () => (await browser.execute(() => innerWidth)) === 600);
      equal(await markAndFocus(browser, 'button[aria-label="Open navigation"]', 'opener'), true, 'opener focused');
      await browser.keys('Enter');
      await browser.$('[role="dialog"][aria-label="Navigation"]').waitForDisplayed();
      equal((await focused(browser)).layer, 'Navigation', 'focus in the drawer');
      await screenshot(browser, 'e2e-drawer-keyboard.png');
      await pressTabs(browser, 16, 'Navigation');
      await browser.keys('Escape');
      await waitFor('the drawer to close', async () => (await browser.$$('[role="dialog"]').length) === 0);
      equal((await focused(browser)).marked, 'opener', 'focus back on "Open navigation"');
    });
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    session.stop();
  }
}
